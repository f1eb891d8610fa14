/*
 * Keeps the client's session state (profile, plans, selected product, notice, status text and busy
 * flag) and announces each visible change with changed. initialize runs start-up in order: VPN
 * status link, an early node-group fetch, session restore, then nodes and plans, each step writing
 * the status line. Session expiry and logout both disconnect and disable automatic guest login.
 * statusSeq_ counts status writes, so a later step can tell whether another one wrote over it.
 */
#include "session/session_controller.h"

#include <QPointer>

#include "account/account_service.h"
#include "account/commerce_service.h"
#include "account/rewards_service.h"
#include "connection/node_catalog.h"
#include "core/api_exception.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/preferences.h"
#include "core/uncaught_errors.h"
#include "session/notice_text.h"

namespace tavrix::client {
namespace {

// Shown both when the server rejects the stored session at start-up and when session expiry is
// reported later.
const QString kTakenOver = QStringLiteral("账号已在其他设备登录，请重新登录");
const QString kLoadingPlans = QStringLiteral("正在加载套餐");

// Envelope or HTTP codes with which the server rejects a session.
bool isSessionRejected(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    // Only codes 100 and 401 count; any other API error or non-API failure gives false, which
    // sends the caller to the guest fallback.
    return e.code() == 100 || e.code() == 401;
  } catch (...) {
    return false;
  }
}

}  // namespace

// The node groups asked for early in the start-up and awaited later, or never
// when the session step fails (their failure is then dropped).
struct SessionController::PendingGroups : detail::TimedState<QList<NodeGroup>> {};

SessionController::SessionController(Preferences& preferences, AccountService& account,
                                     CommerceService& commerce, RewardsService& rewards,
                                     NodeCatalog& catalog, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      account_(account),
      commerce_(commerce),
      rewards_(rewards),
      catalog_(catalog) {
  // Session expiry leads to invalidation, catalog changes are forwarded as changed, and catalog
  // notices become status text.
  connect(&preferences_, &Preferences::sessionExpired, this, &SessionController::onSessionExpired);
  connect(&catalog_, &NodeCatalog::changed, this, &SessionController::changed);
  connect(&catalog_, &NodeCatalog::notice, this, &SessionController::showNotice);
}

void SessionController::setProfile(std::optional<UserProfile> profile) {
  // A new profile re-arms the loss handling, so an expiry after signing in again is handled once
  // more; clearing the profile leaves the flag as it is.
  if (profile) lossHandled_ = false;
  profile_ = std::move(profile);
  Q_EMIT changed();
}

// Writes without emitting changed, for callers that emit later alongside another change; the
// counter still advances so loadPlans can see the write.
void SessionController::writeStatusText(const QString& text) {
  statusText_ = text;
  ++statusSeq_;
}

void SessionController::showNotice(const ConnectionNotice& notice) {
  setStatusText(connectionNoticeText(notice));
}

void SessionController::setStatusText(const QString& text) {
  writeStatusText(text);
  Q_EMIT changed();
}

void SessionController::setBusy(bool busy) {
  busy_ = busy;
  Q_EMIT changed();
}

void SessionController::selectProduct(const Product& product) {
  selectedProduct_ = product;
  Q_EMIT changed();
}

void SessionController::step(const QString& text) {
  AppLogger::info(QStringLiteral("App init step: ") + text);
  setStatusText(text);
}

QCoro::Task<> SessionController::initialize() {
  // A second call while start-up runs returns at once.
  if (initializing_) co_return;
  initializing_ = true;
  QPointer self(this);
  busy_ = true;
  setStatusText(QStringLiteral("正在初始化"));
  co_await startStatusLink();
  if (!self) co_return;

  auto groups = std::make_shared<PendingGroups>();
  // The group fetch starts before the session restore and runs alongside it; its result or error
  // is parked in groups until loadNodes awaits it.
  detail::runInto<QList<NodeGroup>>(catalog_.fetchGroups(), groups);

  bool takenOver = false;
  std::exception_ptr failure;
  try {
    takenOver = co_await restoreSession();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // After a restore failure, nodes and plans are not loaded; the failure text stays, and setBusy
  // below emits changed for it.
  if (failure) {
    const QString error = errorText(failure);
    AppLogger::warn(QStringLiteral("auth init failed error=") + error);
    writeStatusText(QStringLiteral("账号初始化失败：") + error);
  } else {
    // The notice is fetched in the background, so a slow notice does not hold up start-up.
    spawnDetached(refreshNotice());
    co_await loadNodes(groups);
    if (!self) co_return;
    co_await loadPlans();
    if (!self) co_return;
    // Written after loading because loadNodes clears the status line; this keeps the takeover text
    // as the final status.
    if (takenOver) writeStatusText(kTakenOver);
  }
  initializing_ = false;
  setBusy(false);
}

QCoro::Task<> SessionController::startStatusLink() {
  // Without a VPN object this step is skipped.
  if (!vpn_) co_return;
  try {
    co_await vpn_->startStatusLink();
  } catch (...) {
    // The session does not depend on the link; connecting reports its own failure.
    AppLogger::warn(QStringLiteral("VPN status link start failed error=") +
                    errorText(std::current_exception()));
  }
}

QCoro::Task<bool> SessionController::restoreSession() {
  QPointer self(this);
  step(QStringLiteral("正在读取会话"));
  const std::optional<QString> token = co_await preferences_.readToken();
  if (!self) co_return false;
  // With no token, or an empty one, the profile is cleared if automatic guest login is off;
  // otherwise a guest account is made. Both cases return false: no takeover.
  if (!token || token->isEmpty()) {
    if (co_await preferences_.autoGuestLoginDisabled()) {
      if (self) setProfile(std::nullopt);
      co_return false;
    }
    if (!self) co_return false;
    step(QStringLiteral("正在创建游客账号"));
    // A guest login failure propagates, and initialize reports it as an account init failure.
    UserProfile guestProfile = co_await account_.guestLogin();
    if (self) setProfile(std::move(guestProfile));
    co_return false;
  }

  step(QStringLiteral("正在刷新账号信息"));
  std::exception_ptr refreshFailure;
  try {
    UserProfile refreshed = co_await account_.queryProfile();
    if (self) setProfile(std::move(refreshed));
  } catch (...) {
    refreshFailure = std::current_exception();
  }
  // False when the refresh succeeded or the controller is gone.
  if (!self || !refreshFailure) co_return false;
  // An error that is not code 100 or 401, such as a network failure, logs out on the server and
  // replaces the account with a new guest.
  if (!isSessionRejected(refreshFailure)) {
    co_await replaceRejectedProfile(refreshFailure);
    co_return false;
  }
  // On rejection, the stored session is cleared and automatic guest login is turned off, so the
  // next start does not quietly make a guest. True tells initialize to restore the takeover text
  // after loading.
  co_await preferences_.clearSession();
  co_await preferences_.setAutoGuestLoginDisabled(true);
  if (!self) co_return true;
  profile_.reset();
  setStatusText(kTakenOver);
  co_return true;
}

QCoro::Task<> SessionController::replaceRejectedProfile(std::exception_ptr refreshFailure) {
  QPointer self(this);
  AppLogger::warn(QStringLiteral("profile refresh failed, falling back to guest login: ") +
                  errorText(refreshFailure));
  // If server logout throws, no guest login is tried, and initialize reports an init failure.
  co_await account_.serverLogout();
  if (!self) co_return;
  step(QStringLiteral("正在创建游客账号"));
  UserProfile guestProfile = co_await account_.guestLogin();
  if (self) setProfile(std::move(guestProfile));
}

QCoro::Task<> SessionController::loadNodes(std::shared_ptr<PendingGroups> groups) {
  QPointer self(this);
  step(QStringLiteral("正在加载节点"));
  std::exception_ptr failure;
  try {
    // Waits only when the early fetch has not finished yet; a finished fetch is read at once.
    if (!groups->finished) co_await qCoro(&groups->completion, &Completion::done);
    // A failed fetch is rethrown here, so it is reported the same way as a failed catalog apply.
    if (groups->error) std::rethrow_exception(groups->error);
    co_await catalog_.applyCatalog(std::move(*groups->value));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    // Success clears the status line.
    setStatusText(QString());
    co_return;
  }
  const QString error = errorText(failure);
  AppLogger::warn(QStringLiteral("node init failed error=") + error);
  setStatusText(QStringLiteral("节点加载失败：") + error);
}

QCoro::Task<> SessionController::loadPlans() {
  QPointer self(this);
  step(kLoadingPlans);
  // Records the sequence right after this step's own text. If the step leaves it at 7 and a notice
  // arrives during the fetch, it becomes 8, and that notice is not wiped.
  const quint64 planStep = statusSeq_;
  try {
    QList<Product> products = co_await commerce_.listProducts();
    if (!self) co_return;
    // The selection is reset to the default of the new list.
    selectedProduct_ = defaultProduct(products);
    products_ = std::move(products);
    Q_EMIT changed();
    if (statusSeq_ == planStep) setStatusText(QString());
  } catch (...) {
    // The status stays on the plan step: the purchase page shows it until a retry.
    AppLogger::warn(QStringLiteral("plan init failed error=") +
                    errorText(std::current_exception()));
  }
}

QCoro::Task<> SessionController::refreshNotice() {
  QPointer self(this);
  try {
    const QString text = (co_await rewards_.fetchNotice()).trimmed();
    // A blank or unchanged notice keeps the current one and emits nothing.
    if (self && !text.isEmpty() && text != notice_) {
      notice_ = text;
      Q_EMIT changed();
    }
  } catch (...) {
    AppLogger::warn(QStringLiteral("notice fetch failed error=") +
                    errorText(std::current_exception()));
  }
}

QCoro::Task<UserProfile> SessionController::refreshProfile() {
  QPointer self(this);
  UserProfile refreshed = co_await account_.queryProfile();
  // Unlike the start-up refresh, errors reach the caller, and the profile is returned even when
  // the controller is gone.
  if (self) setProfile(refreshed);
  co_return refreshed;
}

QCoro::Task<> SessionController::logout() {
  QPointer self(this);
  try {
    // Each logout step is tried on its own; a failure is logged and the rest still run, so the
    // local profile is cleared whenever the controller survives.
    co_await preferences_.setAutoGuestLoginDisabled(true);
  } catch (...) {
    AppLogger::warn(QStringLiteral("Storing auto guest login disabled failed error=") +
                    errorText(std::current_exception()));
  }
  try {
    if (vpn_) co_await vpn_->disconnect();
  } catch (...) {
    AppLogger::warn(QStringLiteral("VPN disconnect during logout failed error=") +
                    errorText(std::current_exception()));
  }
  try {
    co_await account_.serverLogout();
  } catch (...) {
    AppLogger::warn(QStringLiteral("Server logout failed after local session clear error=") +
                    errorText(std::current_exception()));
  }
  if (!self) co_return;
  profile_.reset();
  setStatusText(QStringLiteral("已退出登录"));
}

// The task is started detached; onSessionExpired does not wait for it.
void SessionController::onSessionExpired() { spawnDetached(invalidateSession()); }

QCoro::Task<> SessionController::invalidateSession() {
  // Runs once per loss: invalidating_ stops overlapping runs, and lossHandled_ stops repeats until
  // setProfile receives a new profile.
  if (invalidating_ || lossHandled_) co_return;
  invalidating_ = true;
  lossHandled_ = true;
  QPointer self(this);
  std::exception_ptr failure;
  try {
    AppLogger::warn(QStringLiteral("Session invalidated by another device"));
    try {
      if (vpn_) co_await vpn_->disconnect();
    } catch (...) {
      AppLogger::warn(QStringLiteral("VPN disconnect after session expiry failed error=") +
                      errorText(std::current_exception()));
    }
    // The profile is dropped before the preference write; changed follows with the status text.
    if (self) {
      profile_.reset();
      co_await preferences_.setAutoGuestLoginDisabled(true);
    }
    if (self) setStatusText(kTakenOver);
  } catch (...) {
    failure = std::current_exception();
  }
  // Clears the overlap guard even on failure, then rethrows to the detached task; lossHandled_
  // stays set.
  if (self) invalidating_ = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tavrix::client
