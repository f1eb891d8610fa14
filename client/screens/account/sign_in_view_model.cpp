/*
 * Handles password sign-in. Both the eye toggle and setFields notify through fieldsChanged. signIn
 * requires a non-empty trimmed account and a non-empty password, then asks the session to sign in.
 * It toasts the error text or emits finished, but only if both this object and the session still
 * exist afterwards.
 */
#include "account/sign_in_view_model.h"

#include <optional>

#include "core/async.h"

namespace tavrix::client {

void SignInViewModel::setFields(const QString& account, const QString& password) {
  account_ = account;
  password_ = password;
  Q_EMIT fieldsChanged();
}

void SignInViewModel::toggleEye() {
  passwordHidden_ = !passwordHidden_;
  Q_EMIT fieldsChanged();
}

void SignInViewModel::signInTapped() { spawnDetached(signIn()); }

QCoro::Task<> SignInViewModel::signIn() {
  const QString account = account_.trimmed();
  // The password goes as typed: spaces may be part of it.
  const QString password = password_;
  if (account.isEmpty() || password.isEmpty()) {
    say(QStringLiteral("请填写账号和密码"));
    co_return;
  }
  if (!session_) co_return;
  QPointer self(this);
  std::optional<QString> failure;
  try {
    co_await session_->signIn(account, password);
  } catch (const SessionActionError& e) {
    failure = e.text();
  }
  if (!self || !session_) co_return;
  if (failure) {
    say(*failure);
  } else {
    Q_EMIT finished();
  }
}

}  // namespace tavrix::client
