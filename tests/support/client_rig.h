// One client against the vendor API simulator, built by the app's own
// composition root (AppContext) from its Options: preferences, API client,
// account, commerce and rewards services, node catalogue and session, wired
// exactly as the app wires them. A test stands in for the host's side where
// it needs to (the session's VPN link, the URL launchers); with nothing
// given there is no launcher and the session's link is the VPN controller's
// over a host nobody answers.
#pragma once

#include <QStringList>
#include <memory>

#include "app/app_context.h"
#include "testkit.h"

namespace tavrix::test {

class ClientRig {
 public:
  // The options of a client in `appSupportDir` whose API is the simulator
  // (started on first use): secrets in `secrets` (null: a fresh memory
  // store), log lines kept off the log service.
  static client::AppContext::Options simOptions(const QString& appSupportDir,
                                                std::shared_ptr<client::SecretStore> secrets = {});

  explicit ClientRig(client::AppContext::Options options);
  ~ClientRig();
  ClientRig(const ClientRig&) = delete;
  ClientRig& operator=(const ClientRig&) = delete;

  // Stand-ins the test owns; each must outlive the rig.
  void useVpn(client::VpnLink* vpn);
  void useSessionLauncher(client::UrlLauncher* launcher);
  void useRewardsLauncher(client::UrlLauncher* launcher);

  client::AppContext& context() { return *context_; }
  client::Preferences& prefs() { return context_->preferences(); }
  client::ApiClient& api() { return context_->api(); }
  client::AccountService& account() { return context_->account(); }
  client::CommerceService& commerce() { return context_->commerce(); }
  client::RewardsService& rewards() { return context_->rewards(); }
  client::NodeCatalog& catalog() { return context_->catalog(); }
  client::SessionController& session() { return context_->session(); }

  // The session's status texts in the order shown (a repeat counts once);
  // a test may clear it.
  QStringList& trail() { return trail_; }

 private:
  std::unique_ptr<client::AppContext> context_;
  QStringList trail_;
};

}  // namespace tavrix::test
