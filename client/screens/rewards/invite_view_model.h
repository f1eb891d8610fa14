// The invitation centre: the user's code, the rule text and the two copy
// buttons, from one ShareInfo.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

#include "core/reward_records.h"
#include "screens/shell/account_pages.h"

namespace tavrix::client {

class InviteViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the view model that opens the page")
  Q_PROPERTY(QString heading READ heading CONSTANT FINAL)
  Q_PROPERTY(QString inviteCode READ inviteCode CONSTANT FINAL)
  Q_PROPERTY(QString ruleText READ ruleText CONSTANT FINAL)

 public:
  InviteViewModel(const AccountPages& pages, ShareInfo info, QObject* parent = nullptr);

  QString heading() const;
  QString inviteCode() const { return info_.invite_code; }
  QString ruleText() const;

  Q_INVOKABLE void copyCode();
  Q_INVOKABLE void copyLink();

 private:
  AccountPages pages_;
  ShareInfo info_;
};

// Opens the invitation centre for the settings row and the purchase tab's
// banner: loads the invitation data, then pushes the page while the screen
// that asked is still shown, or says why it cannot.
class InviteCentreOpener : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")

 public:
  explicit InviteCentreOpener(const AccountPages& pages, QObject* parent = nullptr);

  // `stillShown` is asked once the data is in (or has failed).
  QCoro::Task<> open(std::function<bool()> stillShown);

 private:
  AccountPages pages_;
};

}  // namespace tavrix::client
