/*
 * Wires the desktop pieces to the services passed in. Tray actions go to the VPN controller or to
 * the connect action set later, and controller state changes are pushed to the tray. PowerWatch's
 * sleep and wake signals go to SleepResume, and sessionReady makes the one connect at start-up.
 */
#include "desktop/desktop_services.h"

#include "connection/node_catalog.h"
#include "connection/sleep_resume.h"
#include "connection/vpn_controller.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/preferences.h"

namespace tavrix::client {

DesktopServices::DesktopServices(Services services, engine::MessengerHandle messenger,
                                 XdgDesktopIntegration::Options options, QObject* parent)
    : QObject(parent),
      services_(services),
      integration_(
          std::make_unique<XdgDesktopIntegration>(services.preferences, std::move(options), this)) {
  VpnController& vpn = services_.vpn;
  TrayLink::Actions actions;
  // Ignored while the controller is active or before setConnectAction, so a click cannot start a
  // second attempt.
  actions.connect = [this, &vpn] {
    if (!vpn.isActive() && connect_) connect_();
  };
  actions.disconnect = [&vpn] {
    // The disconnect is started and not awaited; a controller already disconnected is left alone.
    if (vpn.status() != VpnStatus::disconnected) spawnDetached(vpn.disconnect());
  };
  actions.exportLogs = [this] { integration_->exportLogs(); };
  tray_ = std::make_unique<TrayLink>(
      std::move(messenger), [&vpn] { return vpn.state(); }, std::move(actions), this);
  QObject::connect(&vpn, &VpnController::stateChanged, tray_.get(), &TrayLink::pushStatus);
  power_ = std::make_unique<PowerWatch>();
  SleepResume& sleep = services_.sleep;
  QObject::connect(power_.get(), &PowerWatch::sleeping, &sleep, &SleepResume::sleeping);
  QObject::connect(power_.get(), &PowerWatch::resumed, &sleep, &SleepResume::resumed);
  spawnDetached(integration_->load());
}

DesktopServices::~DesktopServices() = default;

QCoro::Task<bool> DesktopServices::sessionReady() {
  // Set before the first co_await, so a call made while load() is pending, or any later call,
  // gives false; the start-up connect is tried at most once, even when it is skipped.
  if (autoConnectDone_) co_return false;
  autoConnectDone_ = true;
  co_await integration_->load();
  if (!integration_->autoConnectEnabled()) co_return false;
  VpnController& vpn = services_.vpn;
  if (vpn.isActive() || vpn.isBusy()) co_return false;
  if (!services_.catalog.selected()) {
    AppLogger::info(QStringLiteral("Auto-connect skipped: no line selected"));
    co_return false;
  }
  if (!connect_) co_return false;
  AppLogger::info(QStringLiteral("Auto-connect to the last line"));
  connect_();
  co_return true;
}

}  // namespace tavrix::client
