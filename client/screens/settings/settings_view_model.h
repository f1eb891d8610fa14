// The settings tab (profile header, menu rows and the desktop switches) and
// the account settings page it leads to.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>

#include "screens/components/screen_presence.h"
#include "screens/shell/account_pages.h"

namespace tavrix::client {

class InviteCentreOpener;

class SettingsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString userName READ userName NOTIFY changed FINAL)
  Q_PROPERTY(QString planLine READ planLine NOTIFY changed FINAL)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed FINAL)
  Q_PROPERTY(QString profileButtonText READ profileButtonText NOTIFY changed FINAL)
  Q_PROPERTY(bool autostart READ autostart WRITE setAutostart NOTIFY changed FINAL)
  Q_PROPERTY(bool autoConnect READ autoConnect WRITE setAutoConnect NOTIFY changed FINAL)

 public:
  explicit SettingsViewModel(const AccountPages& pages, QObject* parent = nullptr);

  // Opens the invitation centre (the settings row and the purchase tab's banner).
  InviteCentreOpener* invites() const { return invites_; }

  QString userName() const;
  QString planLine() const;
  bool signedIn() const;
  QString profileButtonText() const;
  bool autostart() const;
  void setAutostart(bool enabled);
  bool autoConnect() const;
  void setAutoConnect(bool enabled);

  Q_INVOKABLE void nameTapped();
  Q_INVOKABLE void profileButtonTapped();
  Q_INVOKABLE void buyTapped();
  // sign, username, invite, orders, devices, support, antiloss, about.
  Q_INVOKABLE void rowTapped(const QString& row);
  Q_INVOKABLE void exportLogs();
  // The tab's screen reports itself: a row's page opens after its data has
  // loaded only while the showing it was tapped in lasts.
  Q_INVOKABLE void screenShown() { screen_.shown(); }
  Q_INVOKABLE void screenGone() { screen_.gone(); }

 Q_SIGNALS:
  void changed();

 private:
  // Whether the showing of the tab now on screen still lasts.
  std::function<bool()> stillShown();
  QCoro::Task<> openSignIn();
  QCoro::Task<> openInvite();
  QCoro::Task<> openOrders();
  QCoro::Task<> openDevices();
  QCoro::Task<> openSupport();
  QCoro::Task<> openAbout();
  void openChangeUsername();

  AccountPages pages_;
  InviteCentreOpener* invites_;
  ScreenPresence screen_;
};

class AccountSettingsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings tab")

 public:
  explicit AccountSettingsViewModel(const AccountPages& pages, QObject* parent = nullptr);

  // password, mobile, email, delete.
  Q_INVOKABLE void rowTapped(const QString& row);
  Q_INVOKABLE void signOutTapped();

 private:
  void openChangePassword();
  void openBinding(const QString& label, const QString& action, const QString& current);
  QCoro::Task<> deleteAccount();
  QCoro::Task<> signOut();

  AccountPages pages_;
};

// Opens the binding page for a guest's account protection (no profile
// reload afterwards).
class AccountProtectionViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings tab")

 public:
  explicit AccountProtectionViewModel(const AccountPages& pages, QObject* parent = nullptr);

  Q_INVOKABLE void phoneTapped();
  Q_INVOKABLE void emailTapped();
  Q_INVOKABLE void laterTapped();

 private:
  AccountPages pages_;
};

}  // namespace tavrix::client
