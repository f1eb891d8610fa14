// The registration page: e-mail, password twice and an optional invite code.
#pragma once

#include "screens/account/account_form_view_model.h"

namespace tavrix::client {

// Registration form state exposed to QML. All four text fields share one fieldsChanged signal, so
// any change, including setFields, re-notifies every property.
class RegisterViewModel : public tavrix::client::AccountFormViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString email MEMBER email_ NOTIFY fieldsChanged FINAL)
  Q_PROPERTY(QString password MEMBER password_ NOTIFY fieldsChanged FINAL)
  Q_PROPERTY(QString confirmation MEMBER confirmation_ NOTIFY fieldsChanged FINAL)
  Q_PROPERTY(QString inviteCode MEMBER inviteCode_ NOTIFY fieldsChanged FINAL)

 public:
  using AccountFormViewModel::AccountFormViewModel;

  // Starts registerAccount without waiting for it; the results arrive only through toast and
  // finished.
  Q_INVOKABLE void registerTapped();
  QCoro::Task<> registerAccount();

  void setFields(const QString& email, const QString& password, const QString& confirmation,
                 const QString& inviteCode);

 Q_SIGNALS:
  void fieldsChanged();

 private:
  QString email_;
  QString password_;
  // Compared with password_ exactly, without trimming.
  QString confirmation_;
  QString inviteCode_;
};

}  // namespace tavrix::client
