// The password sign-in page: account and password fields, the eye that
// shows the password, and the sign-in with its checks.
#pragma once

#include "screens/account/account_form_view_model.h"

namespace tavrix::client {

class SignInViewModel : public tavrix::client::AccountFormViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString account MEMBER account_ NOTIFY fieldsChanged FINAL)
  Q_PROPERTY(QString password MEMBER password_ NOTIFY fieldsChanged FINAL)
  Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY fieldsChanged FINAL)

 public:
  using AccountFormViewModel::AccountFormViewModel;

  bool passwordHidden() const { return passwordHidden_; }
  Q_INVOKABLE void toggleEye();

  Q_INVOKABLE void signInTapped();
  QCoro::Task<> signIn();

  void setFields(const QString& account, const QString& password);

 Q_SIGNALS:
  void fieldsChanged();

 private:
  QString account_;
  QString password_;
  bool passwordHidden_ = true;
};

}  // namespace tavrix::client
