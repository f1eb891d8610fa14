// What every sign-in page shares: the application state, the transient
// messages it asks for, the way back to the root screen after a sign-in, and
// the guest entry (on the chooser and the registration page).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "screens/components/session_types.h"
#include "screens/shell/screen_table.h"

namespace tavrix::client {

class AccountFormViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")

 public:
  explicit AccountFormViewModel(SessionController& session, QObject* parent = nullptr)
      : QObject(parent), session_(&session) {}

  SessionController* session() const { return session_; }

  Q_INVOKABLE void guestTapped();
  // The links to the other sign-in pages.
  Q_INVOKABLE void accountLoginTapped() { Q_EMIT openRequested(Screen::AccountLogin); }
  Q_INVOKABLE void codeLoginTapped() { Q_EMIT openRequested(Screen::CodeLogin); }
  Q_INVOKABLE void registerTapped() { Q_EMIT openRequested(Screen::Register); }
  // On success the pages close; on failure the status text is shown.
  QCoro::Task<> enterAsGuest();

 Q_SIGNALS:
  // A transient message for showToast.
  void toast(const QString& text);
  // Close every page above the root screen.
  void finished();
  // Open another sign-in page over this one.
  void openRequested(tavrix::client::Screen screen);

 protected:
  // Shows `text` unless it is empty.
  void say(const QString& text);
  QPointer<SessionController> session_;
};

}  // namespace tavrix::client
