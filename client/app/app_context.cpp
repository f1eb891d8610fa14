/*
 * Builds the client's long-lived parts in dependency order. The constructor fixes the base URL,
 * the telemetry, the preferences and the API client. buildServices then creates the services, the
 * URL launcher, the host channel and the VPN controller with its helpers, and wires their signals.
 * Each part receives references to parts built before it. The destructor therefore takes down
 * users before what they use and clears the back pointers before their targets go.
 */
#include "app/app_context.h"

#include "core/telemetry.h"

namespace tavrix::client {

AppContext::AppContext() : AppContext(Options{}) {}

AppContext::AppContext(Options options)
    : apiBaseUrl_(options.apiBaseUrl.isEmpty() ? ApiLineResolver::resolveNow()
                                               : options.apiBaseUrl) {
  if (apiBaseUrl_.endsWith(QLatin1Char('/'))) apiBaseUrl_.chop(1);
  // The reporter is always built, but it joins the logger only on request. The flag records
  // whether the destructor must detach it.
  telemetry_ = std::make_unique<TelemetryReporter>(options.telemetryEndpoint);
  if (options.attachTelemetry) {
    AppLogger::attachTelemetry(telemetry_.get());
    telemetryAttached_ = true;
  }
  preferences_ = std::make_unique<Preferences>(Preferences::Options{
      options.appSupportDir, std::move(options.secretStore), std::chrono::seconds(2)});
  ApiClient::Options api = ApiClient::optionsFor(preferences_.get(), apiBaseUrl_);
  if (options.apiToken) {
    // A fixed token is returned for every request in place of the stored one, and no user id is
    // read with it.
    api.readToken = [token = *options.apiToken]() -> QCoro::Task<std::optional<QString>> {
      co_return std::optional<QString>(token);
    };
    api.readUserId = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  }
  api_ = std::make_unique<ApiClient>(std::move(api));
  buildServices(options);
}

void AppContext::buildServices(Options& options) {
  account_ = std::make_unique<AccountService>(*api_, *preferences_);
  commerce_ = std::make_unique<CommerceService>(*api_);
  rewards_ = std::make_unique<RewardsService>(*api_);
  catalog_ = std::make_unique<NodeCatalog>(*api_, *preferences_);
  smartRouting_ =
      std::make_unique<SmartRoutingManager>(*api_, *preferences_, std::move(options.smartRouting));
  session_ = std::make_unique<SessionController>(*preferences_, *account_, *commerce_, *rewards_,
                                                 *catalog_);
  engine::MessengerHandle messenger = options.messenger;
  // Without a host messenger the context owns a private hub and uses its app end.
  if (!messenger) {
    ownHub_ = std::make_unique<engine::MessengerHub>();
    messenger = ownHub_->appHandle();
  }
  // One launcher serves both the rewards service and the session; both are given the same pointer.
  urlLauncher_ = std::make_unique<ChannelUrlLauncher>(messenger);
  rewards_->setUrlLauncher(urlLauncher_.get());
  session_->setUrlLauncher(urlLauncher_.get());
  // The messenger is moved here only after the launcher has been given its copy.
  channel_ = std::make_unique<VpnChannel>(std::move(messenger), options.channel);
  // The lambda runs in the catalogue's context, so Qt drops the connection when either the channel
  // or the catalogue is destroyed.
  QObject::connect(channel_.get(), &VpnChannel::enginesChanged, catalog_.get(),
                   [this] { catalog_->setInstalledEngines(channel_->installedEngines()); });
  // The session is the controller's account session (its plan check
  // refreshes the profile), so the controller comes after it and reaches
  // back through the link.
  AccountSession& account =
      options.connectAccount ? *options.connectAccount : static_cast<AccountSession&>(*session_);
  SmartRouting& routing =
      options.connectRouting ? *options.connectRouting : static_cast<SmartRouting&>(*smartRouting_);
  vpn_ =
      std::make_unique<VpnController>(*channel_, *catalog_, account, routing, *api_, options.vpn);
  // The link gives the session a route back to the controller, which was built after it.
  vpnLink_ = std::make_unique<VpnControllerLink>(*channel_, *vpn_);
  session_->setVpn(vpnLink_.get());
  switcher_ = std::make_unique<LineSwitcher>(*catalog_, *vpn_);
  sleepResume_ = std::make_unique<SleepResume>(*channel_, *vpn_);
  QObject::connect(vpn_.get(), &VpnController::notice, session_.get(),
                   &SessionController::showNotice);
  QObject::connect(switcher_.get(), &LineSwitcher::notice, session_.get(),
                   &SessionController::showNotice);
}

AppContext::~AppContext() {
  // Users before what they use: the switcher and controller before the
  // channel, catalogue and session; the session's link goes with them.
  sleepResume_.reset();
  switcher_.reset();
  // The session's pointer is cleared before the link it points to is destroyed.
  if (session_) session_->setVpn(nullptr);
  vpnLink_.reset();
  vpn_.reset();
  channel_.reset();
  // Both holders of the launcher pointer are cleared before the launcher goes.
  if (rewards_) rewards_->setUrlLauncher(nullptr);
  if (session_) session_->setUrlLauncher(nullptr);
  urlLauncher_.reset();
  // The private hub is shut down only after the launcher and channel that used its handle are
  // gone.
  if (ownHub_) ownHub_->Shutdown();
  session_.reset();
  smartRouting_.reset();
  catalog_.reset();
  rewards_.reset();
  commerce_.reset();
  account_.reset();
  // The API client goes next: its requests in flight fail before the
  // preferences they read from are gone.
  api_.reset();
  preferences_.reset();
  // Detaching happens last; the reporter itself is destroyed afterwards, as the first-declared
  // member.
  if (telemetryAttached_) AppLogger::detachTelemetry(telemetry_.get());
}

}  // namespace tavrix::client
