// The daily sign-in dialog: shown → signing → closed with a message. The
// message goes out only while the page that opened the dialog is shown.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include "screens/shell/account_pages.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

class DailySignInViewModel : public DialogViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings tab")
  Q_PROPERTY(bool signedToday READ signedToday CONSTANT FINAL)
  Q_PROPERTY(QString title READ title CONSTANT FINAL)
  Q_PROPERTY(QString text READ text CONSTANT FINAL)
  Q_PROPERTY(QString buttonLabel READ buttonLabel CONSTANT FINAL)
  Q_PROPERTY(bool signing READ signing NOTIFY changed FINAL)

 public:
  // `behind` is the view model of the page under the dialog.
  DailySignInViewModel(const AccountPages& pages, bool signedToday, QObject* behind,
                       QObject* parent = nullptr);

  bool signedToday() const { return signedToday_; }
  QString title() const;
  QString text() const;
  QString buttonLabel() const;
  bool signing() const { return signing_; }

  Q_INVOKABLE void buttonTapped();
  // The dialog went away (a tap outside or the button).
  void dismiss() override;

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> signIn();
  void finish(const QString& message);

  AccountPages pages_;
  bool signedToday_;
  QPointer<QObject> behind_;
  bool signing_ = false;
  bool closed_ = false;
};

}  // namespace tavrix::client
