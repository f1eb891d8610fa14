// The password-recovery page: a verification code sent to a mobile number or
// e-mail address signs the user in. The code id is remembered with the exact
// account it went to; the send button waits out its countdown.
#pragma once

#include "screens/account/account_form_view_model.h"
#include "screens/components/countdown.h"

namespace tavrix::client {

class RecoverPasswordViewModel : public tavrix::client::AccountFormViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString account MEMBER account_ NOTIFY fieldsChanged FINAL)
  Q_PROPERTY(QString code MEMBER code_ NOTIFY fieldsChanged FINAL)
  Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY countdownChanged FINAL)
  Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY countdownChanged FINAL)

 public:
  explicit RecoverPasswordViewModel(SessionController& session, QObject* parent = nullptr);

  // "发送验证码", or the seconds left followed by "s".
  QString sendLabel() const;
  bool sendEnabled() const { return !countdown_.running(); }

  Q_INVOKABLE void sendTapped();
  QCoro::Task<> sendCode();
  Q_INVOKABLE void verifyTapped();
  QCoro::Task<> verify();

  void setFields(const QString& account, const QString& code);
  const QString& codeId() const { return codeId_; }
  const QString& codeAccount() const { return codeAccount_; }
  Countdown& countdown() { return countdown_; }

 Q_SIGNALS:
  void fieldsChanged();
  void countdownChanged();

 private:
  QString account_;
  QString code_;
  QString codeId_;
  QString codeAccount_;  // the trimmed account the code was sent to
  Countdown countdown_;
};

}  // namespace tavrix::client
