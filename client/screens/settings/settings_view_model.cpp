/*
 * Backs the settings tab. Its properties come from the session's profile and the optional desktop
 * integration, and the session's change signal is re-emitted so they all refresh together. Taps
 * become navigator calls. Rows that need server or preference data start a detached coroutine that
 * awaits the data. The page then opens only if the showing the tap happened in still lasts, as the
 * stillShown closure checks. Failed fetches become toasts, also only while that showing lasts.
 */
#include "screens/settings/settings_view_model.h"

#include <QPointer>

#include "account/rewards_service.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/desktop_integration.h"
#include "core/preferences.h"
#include "core/uncaught_errors.h"
#include "screens/rewards/app_info_view_model.h"
#include "screens/rewards/daily_sign_in_view_model.h"
#include "screens/rewards/invite_view_model.h"
#include "screens/rewards/orders_view_model.h"
#include "screens/settings/account_forms_view_models.h"
#include "screens/settings/devices_view_model.h"
#include "screens/shell/account_calls.h"
#include "screens/shell/navigation.h"
#include "session/session_controller.h"

namespace tavrix::client {

SettingsViewModel::SettingsViewModel(const AccountPages& pages, QObject* parent)
    : QObject(parent), pages_(pages), invites_(new InviteCentreOpener(pages, this)) {
  // Every property notifies through changed, so forwarding the session's signal refreshes the
  // name, plan line, sign-in state and button text together.
  connect(&pages_.session, &SessionController::changed, this, &SettingsViewModel::changed);
}

std::function<bool()> SettingsViewModel::stillShown() {
  // Captures a QPointer and the ticket of the current showing, not a raw this. Once the view model
  // is destroyed the check returns false, and otherwise screen_ decides whether that same showing
  // lasts.
  return [self = QPointer(this), ticket = screen_.ticket()] {
    return self && self->screen_.stillShown(ticket);
  };
}

QString SettingsViewModel::userName() const {
  const auto& profile = pages_.session.profile();
  // Without a profile the fallback label is shown; a profile that is not signed in still gives its
  // displayName.
  return profile ? profile->displayName() : QStringLiteral("未登录");
}

QString SettingsViewModel::planLine() const {
  return UserProfile::planLine(pages_.session.profile());
}

bool SettingsViewModel::signedIn() const {
  const auto& profile = pages_.session.profile();
  return profile && profile->isSignedIn();
}

QString SettingsViewModel::profileButtonText() const {
  return signedIn() ? QStringLiteral("查看个人信息") : QStringLiteral("注册并激活账号");
}

bool SettingsViewModel::autostart() const {
  // Both switches read false when there is no desktop integration.
  return pages_.desktop && pages_.desktop->autostartEnabled();
}

void SettingsViewModel::setAutostart(bool enabled) {
  // Skips both the write and the signal when there is no desktop integration or the value is
  // unchanged, so a binding writing back the same value emits nothing.
  if (!pages_.desktop || enabled == autostart()) return;
  pages_.desktop->setAutostartEnabled(enabled);
  Q_EMIT changed();
}

bool SettingsViewModel::autoConnect() const {
  return pages_.desktop && pages_.desktop->autoConnectEnabled();
}

void SettingsViewModel::setAutoConnect(bool enabled) {
  if (!pages_.desktop || enabled == autoConnect()) return;
  pages_.desktop->setAutoConnectEnabled(enabled);
  Q_EMIT changed();
}

void SettingsViewModel::exportLogs() {
  if (pages_.desktop) pages_.desktop->exportLogs();
}

void SettingsViewModel::nameTapped() {
  // Only a signed-in name is copied; copy itself trims it and toasts instead when nothing is left.
  if (signedIn()) pages_.copy(userName(), QStringLiteral("用户名已复制"));
}

void SettingsViewModel::profileButtonTapped() {
  if (signedIn()) {
    pages_.navigator.open(Screen::AccountSettings, new AccountSettingsViewModel(pages_));
  } else {
    pages_.navigator.showSignIn();
  }
}

void SettingsViewModel::buyTapped() { pages_.navigator.showPurchaseTab(); }

// The keys match the strings the QML rows pass, and an unknown key does nothing. The async openers
// run detached, so this returns before their data arrives.
void SettingsViewModel::rowTapped(const QString& row) {
  if (row == QLatin1String("sign")) {
    spawnDetached(openSignIn());
  } else if (row == QLatin1String("username")) {
    openChangeUsername();
  } else if (row == QLatin1String("invite")) {
    spawnDetached(openInvite());
  } else if (row == QLatin1String("orders")) {
    spawnDetached(openOrders());
  } else if (row == QLatin1String("devices")) {
    spawnDetached(openDevices());
  } else if (row == QLatin1String("support")) {
    spawnDetached(openSupport());
  } else if (row == QLatin1String("antiloss")) {
    pages_.navigator.open(Screen::AccountProtection, new AccountProtectionViewModel(pages_));
  } else if (row == QLatin1String("about")) {
    spawnDetached(openAbout());
  }
}

QCoro::Task<> SettingsViewModel::openSignIn() {
  const auto shown = stillShown();
  try {
    // The page is told today is signed only when signed_ is exactly 1; any other value counts as
    // not signed.
    const SignInfo info = co_await pages_.rewards.getSignInfo();
    // The fetch can outlast the tab's showing; the page is not opened then.
    if (!shown()) co_return;
    pages_.navigator.open(Screen::DailySignIn,
                          new DailySignInViewModel(pages_, info.signed_ == 1, this));
  } catch (...) {
    if (shown())
      pages_.toast(QStringLiteral("获取签到信息失败：") + errorText(std::current_exception()));
  }
}

void SettingsViewModel::openChangeUsername() {
  if (!signedIn()) {
    pages_.navigator.showSignIn();
    return;
  }
  SessionController& session = pages_.session;
  auto reload = [&session]() -> QCoro::Task<> { co_await session.refreshProfile(); };
  pages_.navigator.open(Screen::ChangeUsername,
                        new ChangeUsernameViewModel(pages_, userName(), reload));
}

// The invitation centre is also opened from the purchase tab's banner, so loading and errors live
// in InviteCentreOpener; this only passes the showing check.
QCoro::Task<> SettingsViewModel::openInvite() { return invites_->open(stillShown()); }

QCoro::Task<> SettingsViewModel::openOrders() {
  const auto shown = stillShown();
  try {
    QList<Order> orders = co_await pages_.calls.listOrders();
    if (!shown()) co_return;
    pages_.navigator.open(Screen::Orders, new OrdersViewModel(pages_, std::move(orders)));
  } catch (...) {
    if (shown())
      pages_.toast(QStringLiteral("获取订单失败：") + errorText(std::current_exception()));
  }
}

QCoro::Task<> SettingsViewModel::openDevices() {
  const auto shown = stillShown();
  // Unlike openSignIn and openOrders there is no try here, so an exception from deviceUuid leaves
  // this coroutine for spawnDetached to receive.
  const QString uuid = co_await pages_.preferences.deviceUuid();
  if (!shown()) co_return;
  pages_.navigator.open(Screen::Devices, new DevicesViewModel(pages_, uuid));
}

QCoro::Task<> SettingsViewModel::openSupport() {
  const auto shown = stillShown();
  const bool opened = co_await pages_.rewards.openSupportChat();
  // The toast appears only for a false result while the showing lasts; a chat that opened needs no
  // page.
  if (!opened && shown()) pages_.toast(QStringLiteral("客服入口暂不可用"));
}

QCoro::Task<> SettingsViewModel::openAbout() {
  const auto shown = stillShown();
  const QString uuid = co_await pages_.preferences.deviceUuid();
  if (!shown()) co_return;
  pages_.navigator.open(Screen::AppInfo, new AppInfoViewModel(pages_, uuid));
}

}  // namespace tavrix::client
