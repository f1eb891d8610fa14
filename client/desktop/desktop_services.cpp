#include "desktop/desktop_services.h"

#include "app/app_context.h"
#include "core/app_logger.h"
#include "core/async.h"

namespace tavrix::client {

DesktopServices::DesktopServices(AppContext& context, engine::MessengerHandle messenger,
                                 XdgDesktopIntegration::Options options, QObject* parent)
    : QObject(parent),
      context_(context),
      integration_(std::make_unique<XdgDesktopIntegration>(context.preferences(),
                                                           std::move(options), this)) {
  VpnController& vpn = context_.vpn();
  TrayLink::Actions actions;
  actions.connect = [&vpn] {
    if (!vpn.isActive()) spawnDetached(vpn.toggleConnection());
  };
  actions.disconnect = [&vpn] {
    if (vpn.status() != VpnStatus::disconnected) spawnDetached(vpn.disconnect());
  };
  actions.exportLogs = [this] { integration_->exportLogs(); };
  tray_ = std::make_unique<TrayLink>(std::move(messenger), vpn, std::move(actions), this);
  power_ = std::make_unique<PowerWatch>();
  SleepResume& sleep = context_.sleepResume();
  QObject::connect(power_.get(), &PowerWatch::sleeping, &sleep, &SleepResume::sleeping);
  QObject::connect(power_.get(), &PowerWatch::resumed, &sleep, &SleepResume::resumed);
  spawnDetached(integration_->load());
}

DesktopServices::~DesktopServices() = default;

QCoro::Task<bool> DesktopServices::sessionReady() {
  if (autoConnectDone_) co_return false;
  autoConnectDone_ = true;
  co_await integration_->load();
  if (!integration_->autoConnectEnabled()) co_return false;
  VpnController& vpn = context_.vpn();
  if (vpn.isActive() || vpn.isBusy()) co_return false;
  if (!context_.catalog().selected()) {
    AppLogger::info(QStringLiteral("Auto-connect skipped: no line selected"));
    co_return false;
  }
  AppLogger::info(QStringLiteral("Auto-connect to the last line"));
  spawnDetached(vpn.toggleConnection());
  co_return true;
}

}  // namespace tavrix::client
