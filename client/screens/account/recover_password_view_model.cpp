/*
 * Drives password recovery by code. sendCode requests a login verification code, stores the
 * returned code id with the trimmed account, then starts the countdown. verify signs in with that
 * code id, the typed code and the account. Verify refuses unless a code was sent to the account
 * now in the field. Both coroutines stop silently if this object is destroyed while awaiting.
 */
#include "account/recover_password_view_model.h"

#include <optional>

#include "account/account_service.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {

RecoverPasswordViewModel::RecoverPasswordViewModel(SessionController& session, QObject* parent)
    : AccountFormViewModel(session, parent) {
  // Countdown ticks re-notify sendLabel and sendEnabled, which read the countdown's state.
  connect(&countdown_, &Countdown::changed, this, &RecoverPasswordViewModel::countdownChanged);
}

void RecoverPasswordViewModel::setFields(const QString& account, const QString& code) {
  account_ = account;
  code_ = code;
  Q_EMIT fieldsChanged();
}

QString RecoverPasswordViewModel::sendLabel() const {
  if (!countdown_.running()) return QStringLiteral("发送验证码");
  return QString::number(countdown_.remaining()) + QLatin1Char('s');
}

void RecoverPasswordViewModel::sendTapped() { spawnDetached(sendCode()); }

QCoro::Task<> RecoverPasswordViewModel::sendCode() {
  // A tap during the countdown sends nothing.
  if (countdown_.running()) co_return;
  const QString account = account_.trimmed();
  if (account.isEmpty()) {
    say(QStringLiteral("请先填写手机号或邮箱"));
    co_return;
  }
  if (!session_) co_return;
  QPointer self(this);
  QString codeId;
  QString error;
  try {
    const QString action = QStringLiteral("login");
    const std::optional<QString> country = countryCodeFor(account);
    codeId = co_await session_->account().sendVerificationCode(account, action, country);
  } catch (...) {
    error = errorText(std::current_exception());
  }
  // Only this object's survival is checked, because the steps below touch only its own members and
  // signals.
  if (!self) co_return;
  if (!error.isEmpty()) {
    say(QStringLiteral("发送失败：") + error);
    co_return;
  }
  codeId_ = codeId;
  codeAccount_ = account;
  say(QStringLiteral("验证码已发送"));
  countdown_.start();
}

void RecoverPasswordViewModel::verifyTapped() { spawnDetached(verify()); }

QCoro::Task<> RecoverPasswordViewModel::verify() {
  const QString account = account_.trimmed();
  const QString code = code_.trimmed();
  if (account.isEmpty() || code.isEmpty()) {
    say(QStringLiteral("请填写手机号或邮箱及验证码"));
    co_return;
  }
  // Editing the account after sending, for example to another e-mail address, no longer matches
  // codeAccount_ and blocks the sign-in until a new code is sent.
  if (codeId_.isEmpty() || codeAccount_ != account) {
    say(QStringLiteral("请先为当前手机号或邮箱发送验证码"));
    co_return;
  }
  if (!session_) co_return;
  QPointer self(this);
  std::optional<QString> failure;
  try {
    const std::optional<QString> country = countryCodeFor(account);
    const QString codeId = codeId_;
    co_await session_->signInWithCode(account, codeId, code, country);
  } catch (const SessionActionError& e) {
    failure = e.text();
  }
  if (!self || !session_) co_return;
  if (failure) {
    say(*failure);
    co_return;
  }
  say(QStringLiteral("验证成功，已登录"));
  Q_EMIT finished();
}

}  // namespace tavrix::client
