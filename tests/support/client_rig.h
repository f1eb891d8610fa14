// One client against the vendor API simulator, built by the app's own
// composition root (AppContext) from its Options: preferences, API client,
// account, commerce and rewards services, node catalogue and session, wired
// exactly as the app wires them. A test stands in for the host's side where
// it needs to (the session's VPN link, the URL launchers); with nothing
// given there is no launcher and the session's link is the VPN controller's
// over a host nobody answers. What else a test needs is an option of the
// context (its own host's messenger, the poll's clock, stand-ins for what a
// connect attempt asks of the session and of smart routing), not a copy of
// the wiring.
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
  // store), smart routing's tables in the same folder, log lines kept off
  // the log service.
  static client::AppContext::Options simOptions(const QString& appSupportDir,
                                                std::shared_ptr<client::SecretStore> secrets = {});
  // The same for a client whose API is at `apiBaseUrl` (a simulator the
  // test runs itself).
  static client::AppContext::Options optionsFor(const QString& apiBaseUrl,
                                                const QString& appSupportDir,
                                                std::shared_ptr<client::SecretStore> secrets = {});

  explicit ClientRig(client::AppContext::Options options);
  ~ClientRig();
  ClientRig(const ClientRig&) = delete;
  ClientRig& operator=(const ClientRig&) = delete;

  // Signs in as a new guest of the simulator on `deviceUuid` straight
  // through the API client and stores the token, as a test of a part below
  // the session needs (the session's own start-up is not run).
  void signInGuest(const QString& deviceUuid);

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
  client::VpnController& vpn() { return context_->vpn(); }
  client::SessionController& session() { return context_->session(); }

  // The session's status texts in the order shown (a repeat counts once);
  // a test may clear it.
  QStringList& trail() { return trail_; }

 private:
  std::unique_ptr<client::AppContext> context_;
  QStringList trail_;
};

}  // namespace tavrix::test
