// What every sign-in page shares: the application state, the transient
// messages it asks for, the way back to the root screen after a sign-in, and
// the guest entry (on the chooser and the registration page).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "components/session_types.h"

namespace tavrix::client {

class AccountFormViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavrix::client::SessionController* session READ session WRITE setSession NOTIFY
                 sessionChanged FINAL)

 public:
  explicit AccountFormViewModel(QObject* parent = nullptr) : QObject(parent) {}

  SessionController* session() const { return session_; }
  void setSession(SessionController* session);

  Q_INVOKABLE void guestTapped();
  // On success the pages close; on failure the status text is shown.
  QCoro::Task<> enterAsGuest();

 Q_SIGNALS:
  void sessionChanged();
  // A transient message for showToast.
  void toast(const QString& text);
  // Close every page above the root screen.
  void finished();

 protected:
  // Shows `text` unless it is empty.
  void say(const QString& text);
  QPointer<SessionController> session_;
};

}  // namespace tavrix::client
