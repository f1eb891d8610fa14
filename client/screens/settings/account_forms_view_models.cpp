/*
 * Drives the password and user-name forms. submit checks the input on the caller's thread and
 * shows a toast when it rejects it. Otherwise it starts a detached coroutine that calls the
 * account service. Each coroutine copies pages_ (and the done callback) into its frame and guards
 * this with a QPointer, so it can finish after the view model is destroyed without touching
 * members. A flag ignores repeated submits while a change is in flight.
 */
#include "screens/settings/account_forms_view_models.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <chrono>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "screens/shell/account_calls.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

using namespace std::chrono_literals;

ChangePasswordViewModel::ChangePasswordViewModel(const AccountPages& pages, Done onDone,
                                                 QObject* parent)
    : QObject(parent), pages_(pages), onDone_(std::move(onDone)) {}

void ChangePasswordViewModel::submit(const QString& password, const QString& confirmation) {
  if (password.isEmpty()) {
    pages_.toast(QStringLiteral("请输入新密码"));
    return;
  }
  if (password != confirmation) {
    pages_.toast(QStringLiteral("两次密码不一致"));
    return;
  }
  // This check comes after validation, so a bad entry still gets its toast while a change runs.
  // running_ is cleared only when the change fails, so after a success further submits are
  // ignored.
  if (running_) return;
  running_ = true;
  spawnDetached(change(password));
}

QCoro::Task<> ChangePasswordViewModel::change(QString password) {
  QPointer self(this);
  const AccountPages pages = pages_;
  try {
    co_await pages.calls.changePassword(password);
  } catch (...) {
    pages.toast(QStringLiteral("修改失败：") + errorText(std::current_exception()));
    // running_ is a member and is reachable only while self is live. The toast above uses the
    // local copy and works either way.
    if (self) running_ = false;
    co_return;
  }
  pages.toast(QStringLiteral("密码修改成功，请重新登录"));
  // Waits 800 ms before done runs. self is checked again because the view model can be destroyed
  // during the wait.
  co_await QCoro::sleepFor(800ms);
  if (!self) co_return;
  const Done done = onDone_;
  co_await done();
}

ChangeUsernameViewModel::ChangeUsernameViewModel(const AccountPages& pages, QString currentName,
                                                 Done onDone, QObject* parent)
    : QObject(parent),
      pages_(pages),
      currentName_(std::move(currentName)),
      onDone_(std::move(onDone)) {}

void ChangeUsernameViewModel::copyName() { pages_.copy(currentName_); }

void ChangeUsernameViewModel::submit(const QString& name) {
  if (submitting_) return;
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    pages_.toast(QStringLiteral("请输入新用户名"));
    return;
  }
  submitting_ = true;
  Q_EMIT changed();
  spawnDetached(change(trimmed));
}

QCoro::Task<> ChangeUsernameViewModel::change(QString name) {
  QPointer self(this);
  const AccountPages pages = pages_;
  const Done done = onDone_;
  try {
    co_await pages.calls.changeUsername(name);
    // The reload runs on its own; the page closes without waiting for it.
    spawnDetached([](Done reload) -> QCoro::Task<> {
      try {
        co_await reload();
      } catch (...) {
        AppLogger::warn(QStringLiteral("Profile reload after user name change failed error=") +
                        errorText(std::current_exception()));
      }
    }(done));
    if (self) {
      // close is handed this only while self confirms the view model still exists.
      pages.navigator.close(this);
      pages.toast(QStringLiteral("用户名修改成功"));
    }
  } catch (...) {
    pages.toast(QStringLiteral("修改失败：") + errorText(std::current_exception()));
  }
  // Reached after both success and failure, so the button label returns to its idle text either
  // way, unless the view model is gone.
  if (!self) co_return;
  submitting_ = false;
  Q_EMIT changed();
}

}  // namespace tavrix::client
