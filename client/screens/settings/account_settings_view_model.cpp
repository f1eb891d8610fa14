/*
 * Routes taps on the account settings and account protection pages. Each row either opens a form
 * page with a freshly built view model, or runs a detached coroutine that asks for confirmation
 * before signing out or deactivating the account. The file-local binding() turns an action key
 * into the callback the contact form awaits, so the form never picks the service call itself. The
 * coroutines copy pages_ and check a QPointer after each suspension before going on.
 */
#include <QPointer>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "screens/settings/account_forms_view_models.h"
#include "screens/settings/bind_contact_view_model.h"
#include "screens/settings/settings_view_model.h"
#include "screens/shell/account_calls.h"
#include "screens/shell/navigation.h"
#include "session/session_controller.h"

namespace tavrix::client {
namespace {

// Labels shown by the contact form, and the action keys sent to the service. binding() binds a
// mobile number only when the action equals kBindMobile; any other key binds e-mail.
const QString kMobile = QStringLiteral("手机号");
const QString kEmail = QStringLiteral("邮箱");
const QString kBindMobile = QStringLiteral("bind_mobile");
const QString kBindEmail = QStringLiteral("bind_email");

// The binding for `action`, followed by a profile reload when `session` is given.
BindContactViewModel::Bind binding(AccountCalls& calls, const QString& action,
                                   SessionController* session) {
  const bool mobile = action == kBindMobile;
  // Captures calls by reference, so the AccountCalls must outlive every binding returned. mobile
  // and session are captured by value.
  return [&calls, mobile, session](QString target, QString codeId, QString code) -> QCoro::Task<> {
    if (mobile) {
      co_await calls.bindMobile(target, codeId, code);
    } else {
      co_await calls.bindEmail(target, codeId, code);
    }
    // The profile reload runs only after the bind call returns without throwing. A throw from
    // either call reaches the form's own failure toast.
    if (session) co_await session->refreshProfile();
  };
}

}  // namespace

AccountSettingsViewModel::AccountSettingsViewModel(const AccountPages& pages, QObject* parent)
    : QObject(parent), pages_(pages) {}

void AccountSettingsViewModel::rowTapped(const QString& row) {
  const auto& profile = pages_.session.profile();
  if (row == QLatin1String("password")) {
    openChangePassword();
  } else if (row == QLatin1String("mobile")) {
    // The mobile row passes the current number when a profile exists. The e-mail row always passes
    // an empty value, so its page shows nothing as bound.
    openBinding(kMobile, kBindMobile, profile ? profile->mobile : QString());
  } else if (row == QLatin1String("email")) {
    openBinding(kEmail, kBindEmail, QString());
  } else if (row == QLatin1String("delete")) {
    spawnDetached(deleteAccount());
  }
}

void AccountSettingsViewModel::openChangePassword() {
  const auto& profile = pages_.session.profile();
  // A password change is offered only with a bound mobile or e-mail, and whitespace counts as
  // unbound. For example, a profile with mobile "  " and an empty email gets the toast.
  if (!profile || (profile->mobile.trimmed().isEmpty() && profile->email.trimmed().isEmpty())) {
    pages_.toast(QStringLiteral("请先绑定手机号或邮箱"));
    return;
  }
  Navigation& navigator = pages_.navigator;
  SessionController& session = pages_.session;
  // Captures navigator and session by reference, so both must outlive the password page. done
  // unwinds to the root before awaiting logout.
  auto done = [&navigator, &session]() -> QCoro::Task<> {
    navigator.closeToRoot();
    co_await session.logout();
  };
  pages_.navigator.open(Screen::ChangePassword, new ChangePasswordViewModel(pages_, done));
}

void AccountSettingsViewModel::openBinding(const QString& label, const QString& action,
                                           const QString& current) {
  pages_.navigator.open(Screen::BindContact,
                        new BindContactViewModel(pages_, label, action, current,
                                                 binding(pages_.calls, action, &pages_.session)));
}

QCoro::Task<> AccountSettingsViewModel::deleteAccount() {
  QPointer self(this);
  const AccountPages pages = pages_;
  const bool yes = co_await confirm(pages.navigator, QStringLiteral("注销账号"),
                                    QStringLiteral("账号注销后不可恢复，确认继续？"),
                                    QStringLiteral("注销"), true);
  // A no, or a view model destroyed while the dialog was up, ends here with no service call.
  if (!yes || !self) co_return;
  try {
    co_await pages.calls.deactivateAccount();
  } catch (...) {
    pages.toast(QStringLiteral("注销失败：") + errorText(std::current_exception()));
    // A failed deactivation leaves the session signed in. Logout only follows a deactivation that
    // did not throw.
    co_return;
  }
  if (!self) co_return;
  co_await pages.session.logout();
  if (!self) co_return;
  // Unwinds to the root only if this view model survived the logout. Unlike sign-out, the sign-in
  // page is not shown.
  pages.navigator.closeToRoot();
}

void AccountSettingsViewModel::signOutTapped() { spawnDetached(signOut()); }

QCoro::Task<> AccountSettingsViewModel::signOut() {
  QPointer self(this);
  const AccountPages pages = pages_;
  const bool yes =
      co_await confirm(pages.navigator, QStringLiteral("退出登录"),
                       QStringLiteral("确认退出当前账号？"), QStringLiteral("退出"), false);
  if (!yes || !self) co_return;
  co_await pages.session.logout();
  if (!self) co_return;
  pages.navigator.closeToRoot();
  pages.navigator.showSignIn();
}

AccountProtectionViewModel::AccountProtectionViewModel(const AccountPages& pages, QObject* parent)
    : QObject(parent), pages_(pages) {}

void AccountProtectionViewModel::phoneTapped() {
  // The protection page passes no session, so binding here reloads no profile, and the empty
  // current value makes hasCurrent false.
  pages_.navigator.open(Screen::BindContact,
                        new BindContactViewModel(pages_, kMobile, kBindMobile, QString(),
                                                 binding(pages_.calls, kBindMobile, nullptr)));
}

void AccountProtectionViewModel::emailTapped() {
  pages_.navigator.open(Screen::BindContact,
                        new BindContactViewModel(pages_, kEmail, kBindEmail, QString(),
                                                 binding(pages_.calls, kBindEmail, nullptr)));
}

void AccountProtectionViewModel::laterTapped() { pages_.navigator.close(this); }

}  // namespace tavrix::client
