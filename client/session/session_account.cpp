// The account actions of the session: password, code and guest sign-in and
// registration, each with its progress, success and failure texts.
#include <QPointer>

#include "account/account_service.h"
#include "core/app_logger.h"
#include "core/preferences.h"
#include "core/uncaught_errors.h"
#include "session/session_controller.h"

namespace tavrix::client {

// Texts for one account action. Progress is shown while it runs and success when it completes; the
// error's text is appended to the failure prefix.
struct SessionController::ActionTexts {
  QString progress;
  QString success;
  QString failurePrefix;  // ends in "："; the error's text follows
};

// Shared body of the account actions. It marks the controller busy, shows progress and awaits the
// action. On success it stores the returned profile. On failure it logs, clears busy, shows the
// prefix plus the error and rethrows as SessionActionError, so the caller learns of the failure as
// well as the status line.
QCoro::Task<> SessionController::runAccountAction(
    ActionTexts texts, std::function<QCoro::Task<UserProfile>()> action) {
  QPointer self(this);
  busy_ = true;
  setStatusText(texts.progress);
  std::exception_ptr failure;
  try {
    UserProfile profile = co_await action();
    // If the controller is gone when the action returns, nothing is touched and no error is
    // raised.
    if (!self) co_return;
    busy_ = false;
    // No signal is emitted here; setProfile then emits changed once for both the status and the
    // profile.
    writeStatusText(texts.success);
    setProfile(std::move(profile));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  const QString error = errorText(failure);
  if (self) {
    AppLogger::warn(QStringLiteral("account action failed: ") + texts.progress +
                    QStringLiteral(" error=") + error);
    busy_ = false;
    setStatusText(texts.failurePrefix + error);
  }
  // Thrown even when the controller is gone, so the awaiting caller still sees the failure, for
  // example "登录失败：" followed by the error text.
  throw SessionActionError(texts.failurePrefix + error);
}

QCoro::Task<> SessionController::signIn(QString account, QString password) {
  ActionTexts texts{QStringLiteral("正在登录"), QStringLiteral("登录成功"),
                    QStringLiteral("登录失败：")};
  // Arguments are captured by value into the callable that runAccountAction invokes later.
  std::function<QCoro::Task<UserProfile>()> action = [this, account, password] {
    return account_.login(account, password);
  };
  co_await runAccountAction(std::move(texts), std::move(action));
}

QCoro::Task<> SessionController::enterAsGuest() {
  ActionTexts texts{QStringLiteral("正在登录游客账号"), QStringLiteral("游客模式登录成功"),
                    QStringLiteral("游客模式登录失败：")};
  // Guest sign-in also turns automatic guest login back on after logout or session loss turned it
  // off. If storing that fails, the whole action fails even though the guest login itself
  // succeeded.
  std::function<QCoro::Task<UserProfile>()> action = [this]() -> QCoro::Task<UserProfile> {
    UserProfile profile = co_await account_.guestLogin();
    co_await preferences_.setAutoGuestLoginDisabled(false);
    co_return profile;
  };
  co_await runAccountAction(std::move(texts), std::move(action));
}

QCoro::Task<> SessionController::registerAccount(QString email, QString password,
                                                 QString inviteCode) {
  ActionTexts texts{QStringLiteral("正在注册"), QStringLiteral("注册成功"),
                    QStringLiteral("注册失败：")};
  std::function<QCoro::Task<UserProfile>()> action = [this, email, password, inviteCode] {
    return account_.registerAccount(email, password, inviteCode);
  };
  co_await runAccountAction(std::move(texts), std::move(action));
}

QCoro::Task<> SessionController::signInWithCode(QString account, QString codeId, QString code,
                                                std::optional<QString> countryCode) {
  ActionTexts texts{QStringLiteral("正在验证账号"), QStringLiteral("验证成功，已登录"),
                    QStringLiteral("验证失败：")};
  std::function<QCoro::Task<UserProfile>()> action = [this, account, codeId, code, countryCode] {
    return account_.loginWithCode(account, codeId, code, countryCode);
  };
  co_await runAccountAction(std::move(texts), std::move(action));
}

}  // namespace tavrix::client
