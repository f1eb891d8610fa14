// The one place that builds the client's long-lived parts and hands each its
// dependencies: the API client, the preferences with their token store, the
// telemetry reporter behind the logger, the account services, the line
// catalogue, smart routing, the host's URL launcher, the channel to the host
// with the VPN controller, line switcher and sleep handling on it, and the session the
// screens observe. The app entry builds one; a test or a tool builds its own.
#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "account/account_service.h"
#include "account/commerce_service.h"
#include "account/rewards_service.h"
#include "connection/line_switcher.h"
#include "connection/node_catalog.h"
#include "connection/sleep_resume.h"
#include "connection/smart_routing_manager.h"
#include "connection/vpn_controller.h"
#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/preferences.h"
#include "core/secret_store.h"
#include "core/telemetry.h"
#include "engine/binary_messenger.h"
#include "host_link/url_launcher.h"
#include "host_link/vpn_channel.h"
#include "session/session_controller.h"
#include "session/vpn_link.h"

namespace tavrix::client {

class AppContext {
 public:
  struct Options {
    QString apiBaseUrl;                        // empty: ApiLineResolver::resolveNow()
    QString appSupportDir;                     // empty: AppPaths::applicationSupportDir()
    std::shared_ptr<SecretStore> secretStore;  // null: the file stand-in in the app folder
    QUrl telemetryEndpoint;                    // empty: from the log base URL setting
    bool attachTelemetry = true;               // log lines go to the log service
    // A fixed token in place of the stored session (support tools); no
    // user id is sent with it.
    std::optional<QString> apiToken;
    // The app's end of the host's messenger. Empty: a private messenger
    // nobody answers, so VPN calls fail as "not implemented" (tools, tests
    // without a host).
    engine::MessengerHandle messenger;
    VpnChannel::Options channel;
    VpnController::Options vpn;
    SmartRoutingManager::Options smartRouting;
    // Stand-ins for what a connect attempt asks of the session (its plan
    // check) and of smart routing; null: the session and the smart-routing
    // manager. Each must outlive the context.
    AccountSession* connectAccount = nullptr;
    SmartRouting* connectRouting = nullptr;
  };

  AppContext();
  explicit AppContext(Options options);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  const QString& apiBaseUrl() const { return apiBaseUrl_; }
  Preferences& preferences() { return *preferences_; }
  ApiClient& api() { return *api_; }
  TelemetryReporter& telemetry() { return *telemetry_; }
  AccountService& account() { return *account_; }
  CommerceService& commerce() { return *commerce_; }
  RewardsService& rewards() { return *rewards_; }
  UrlLauncher& urlLauncher() { return *urlLauncher_; }
  NodeCatalog& catalog() { return *catalog_; }
  SmartRoutingManager& smartRouting() { return *smartRouting_; }
  VpnChannel& channel() { return *channel_; }
  VpnController& vpn() { return *vpn_; }
  LineSwitcher& lineSwitcher() { return *switcher_; }
  // Told of the machine's sleep and wake by the desktop's power watch.
  SleepResume& sleepResume() { return *sleepResume_; }
  SessionController& session() { return *session_; }

 private:
  void buildServices(Options& options);
  QString apiBaseUrl_;
  std::unique_ptr<TelemetryReporter> telemetry_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<ApiClient> api_;
  bool telemetryAttached_ = false;
  std::unique_ptr<engine::MessengerHub> ownHub_;
  std::unique_ptr<AccountService> account_;
  std::unique_ptr<CommerceService> commerce_;
  std::unique_ptr<RewardsService> rewards_;
  std::unique_ptr<NodeCatalog> catalog_;
  std::unique_ptr<SmartRoutingManager> smartRouting_;
  std::unique_ptr<SessionController> session_;
  std::unique_ptr<ChannelUrlLauncher> urlLauncher_;  // the host's, for payment pages
  std::unique_ptr<VpnChannel> channel_;
  std::unique_ptr<VpnController> vpn_;
  std::unique_ptr<VpnControllerLink> vpnLink_;
  std::unique_ptr<LineSwitcher> switcher_;
  std::unique_ptr<SleepResume> sleepResume_;
};

}  // namespace tavrix::client
