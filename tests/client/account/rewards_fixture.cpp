#include "rewards_fixture.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "core/account_records.h"
#include "core/app_logger.h"
#include "core/secret_store.h"

using namespace tavrix::client;
using namespace std::chrono_literals;

namespace rewards_test {

QCoro::Task<bool> RecordingLauncher::launchExternalUrl(QUrl url) {
  launched << url;
  if (answer == Answer::Fails) throw std::runtime_error("no handler for the URI");
  co_return answer == Answer::Opened;
}

Client::Client() {
  sim.reset();
  assetsDir = dir.path() + QStringLiteral("/assets");
  supportDir = dir.path() + QStringLiteral("/support/Tavrix/Tavrix加速器");
  AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
  prefs = std::make_unique<Preferences>(
      Preferences::Options{supportDir, std::make_shared<MemorySecretStore>(), 2000ms});
  api = std::make_unique<ApiClient>(ApiClient::optionsFor(prefs.get(), sim.baseUrl()));
  account = std::make_unique<AccountService>(*api, *prefs);
  commerce = std::make_unique<CommerceService>(*api);
  rewards = std::make_unique<RewardsService>(
      *api, RewardsService::Options{assetsDir, supportDir, &launcher});
  catalog = std::make_unique<NodeCatalog>(*api, *prefs);
  session = std::make_unique<SessionController>(*prefs, *account, *commerce, *rewards, *catalog);
  session->setVpn(&vpn);
}

Client::~Client() { session->setVpn(nullptr); }

void Client::signInGuest() { session->setProfile(testkit::run(account->guestLogin())); }

void Client::signInDemo() {
  const QString uuid = testkit::run(prefs->deviceUuid());
  const QJsonObject result =
      testkit::run(api->postForm(QStringLiteral("/api/user/login"),
                                 {{QStringLiteral("account"), QStringLiteral("demo")},
                                  {QStringLiteral("password"), QStringLiteral("demo123456")},
                                  {QStringLiteral("os"), QStringLiteral("pc")},
                                  {QStringLiteral("device_uuid"), uuid}}));
  const UserProfile profile = unwrap(result, UserProfile::fromJson);
  testkit::run(prefs->saveToken(profile.access_token));
  testkit::run(prefs->saveUserId(QString::number(*profile.id)));
  session->setProfile(profile);
}

void Client::writeChatAsset(const QByteArray& page) {
  QDir().mkpath(assetsDir + QStringLiteral("/assets/meiqia"));
  testkit::writeTextFile(assetsDir + QStringLiteral("/assets/meiqia/chatlink.html"), page);
}

}  // namespace rewards_test
