/*
 * Builds the rewards test client inside a temporary folder, which holds the assets, the log and an
 * XDG data home from which the application support folder is taken. The shared client rig runs
 * over that folder with the fixture's fake VPN and recording URL launcher. The members are
 * pointers into the rig's services, so they stay valid only while the rig lives. The two sign-in
 * helpers end by putting a profile into the session, which the rewards flows read.
 */
#include "rewards_fixture.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "core/account_records.h"
#include "core/app_logger.h"
#include "core/app_paths.h"

using namespace tavrix::client;
using namespace std::chrono_literals;

namespace rewards_test {

// Records each URL before answering, so a failing launch is still recorded. Fails throws, Opened
// returns true, and any other answer returns false.
QCoro::Task<bool> RecordingLauncher::launchExternalUrl(QUrl url) {
  launched << url;
  if (answer == Answer::Fails) throw std::runtime_error("no handler for the URI");
  co_return answer == Answer::Opened;
}

RewardsClient::RewardsClient() {
  sim.reset();
  assetsDir = dir.path() + QStringLiteral("/assets");
  // The variable is set before applicationSupportDir is read on the next line, so that lookup
  // already sees it.
  dataHome.Set("XDG_DATA_HOME", (dir.path() + QStringLiteral("/support")).toStdString());
  supportDir = AppPaths::applicationSupportDir();
  AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
  rig = std::make_unique<tavrix::test::ClientRig>(tavrix::test::ClientRig::simOptions(supportDir));
  rig->useVpn(&vpn);
  rig->useRewardsLauncher(&launcher);
  rig->rewards().setAssetsDir(assetsDir);
  prefs = &rig->prefs();
  api = &rig->api();
  account = &rig->account();
  commerce = &rig->commerce();
  rewards = &rig->rewards();
  session = &rig->session();
}

// The rig is released in the destructor body, before any member it was handed, such as vpn or
// launcher, is destroyed.
RewardsClient::~RewardsClient() { rig.reset(); }

void RewardsClient::signInGuest() { session->setProfile(testkit::run(account->guestLogin())); }

// Posts the login form directly, then stores the token and user id itself before setting the
// session profile.
void RewardsClient::signInDemo() {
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

void RewardsClient::writeChatAsset(const QByteArray& page) {
  // mkpath creates the nested assets/meiqia folders under assetsDir before the page is written
  // there.
  QDir().mkpath(assetsDir + QStringLiteral("/assets/meiqia"));
  testkit::writeTextFile(assetsDir + QStringLiteral("/assets/meiqia/chatlink.html"), page);
}

}  // namespace rewards_test
