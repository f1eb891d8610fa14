/*
 * Validates and submits the registration form. The trimmed e-mail must pass isEmailAddress, and
 * the password must be non-empty and exactly match its confirmation. The session then registers
 * with the trimmed invite code. On success a toast is shown and finished is emitted; on failure
 * the SessionActionError's text is toasted instead.
 */
#include "account/register_view_model.h"

#include <optional>

#include "account/account_service.h"
#include "core/async.h"

namespace tavrix::client {

void RegisterViewModel::setFields(const QString& email, const QString& password,
                                  const QString& confirmation, const QString& inviteCode) {
  email_ = email;
  password_ = password;
  confirmation_ = confirmation;
  inviteCode_ = inviteCode;
  Q_EMIT fieldsChanged();
}

void RegisterViewModel::registerTapped() { spawnDetached(registerAccount()); }

QCoro::Task<> RegisterViewModel::registerAccount() {
  const QString email = email_.trimmed();
  if (!isEmailAddress(email) || password_.isEmpty()) {
    say(QStringLiteral("请填写正确的邮箱和密码"));
    co_return;
  }
  if (password_ != confirmation_) {
    say(QStringLiteral("两次密码不一致"));
    co_return;
  }
  if (!session_) co_return;
  QPointer self(this);
  std::optional<QString> failure;
  try {
    const QString password = password_;
    // Only the invite code is trimmed; the password is sent unaltered, and an empty invite stays
    // empty.
    const QString invite = inviteCode_.trimmed();
    co_await session_->registerAccount(email, password, invite);
  } catch (const SessionActionError& e) {
    failure = e.text();
  }
  if (!self || !session_) co_return;
  if (failure) {
    say(*failure);
    co_return;
  }
  say(QStringLiteral("注册成功，已自动登录"));
  Q_EMIT finished();
}

}  // namespace tavrix::client
