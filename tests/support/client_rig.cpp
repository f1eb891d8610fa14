/*
 * Builds AppContext options aimed at the API simulator or at a given URL, and owns one AppContext
 * built from them. It records each new status text of the session in trail_. The launchers are
 * cleared at construction, and a test may swap in its own VPN link and launchers later.
 */
#include "client_rig.h"

using namespace tavrix::client;

namespace tavrix::test {

AppContext::Options ClientRig::simOptions(const QString& appSupportDir,
                                          std::shared_ptr<SecretStore> secrets) {
  return optionsFor(testkit::Sim::get().baseUrl(), appSupportDir, std::move(secrets));
}

AppContext::Options ClientRig::optionsFor(const QString& apiBaseUrl, const QString& appSupportDir,
                                          std::shared_ptr<SecretStore> secrets) {
  AppContext::Options options;
  options.apiBaseUrl = apiBaseUrl;
  options.appSupportDir = appSupportDir;
  // A null store is replaced by a fresh MemorySecretStore.
  options.secretStore = secrets ? std::move(secrets) : std::make_shared<MemorySecretStore>();
  options.attachTelemetry = false;
  options.smartRouting.directory = appSupportDir + QStringLiteral("/smart_routing");
  return options;
}

ClientRig::ClientRig(AppContext::Options options)
    : context_(std::make_unique<AppContext>(std::move(options))) {
  // The context's launcher asks the host, which a rig does not have.
  useSessionLauncher(nullptr);
  useRewardsLauncher(nullptr);
  SessionController& s = session();
  // Consecutive repeats are skipped, so "A", "A", "B" leaves two entries.
  QObject::connect(&s, &SessionController::changed, [this, &s] {
    if (trail_.isEmpty() || trail_.last() != s.statusText()) trail_ << s.statusText();
  });
}

// context_ is reset in the body because trail_ is declared after it and would otherwise be
// destroyed first, while the session still writes to it.
ClientRig::~ClientRig() { context_.reset(); }  // the session reports to trail_ until it goes

// Posts device_uuid to the guest login endpoint and stores the returned access_token through the
// preferences.
void ClientRig::signInGuest(const QString& deviceUuid) {
  const Fields device{{QStringLiteral("device_uuid"), deviceUuid}};
  const QJsonValue guest =
      unwrap(testkit::run(api().postForm(QStringLiteral("/api/user/guest/login"), device)),
             [](const QJsonValue& v) { return v; });
  testkit::run(prefs().saveToken(guest[QStringLiteral("access_token")].toString()));
}

void ClientRig::useVpn(VpnLink* vpn) { session().setVpn(vpn); }
void ClientRig::useSessionLauncher(UrlLauncher* launcher) { session().setUrlLauncher(launcher); }
void ClientRig::useRewardsLauncher(UrlLauncher* launcher) { rewards().setUrlLauncher(launcher); }

}  // namespace tavrix::test
