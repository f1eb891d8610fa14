// One client against the simulator for the rewards and settings tests: the
// shared client rig with a URL launcher that records what it was handed, and
// private folders for the assets and the application data.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "client_rig.h"
#include "scoped_env.h"
#include "testkit.h"

namespace rewards_test {

class RecordingLauncher : public tavrix::client::UrlLauncher {
 public:
  enum class Answer { Opened, Refused, Fails };
  QCoro::Task<bool> launchExternalUrl(QUrl url) override;
  QList<QUrl> launched;
  Answer answer = Answer::Opened;
};

class IdleVpn : public tavrix::client::VpnLink {
 public:
  QCoro::Task<> startStatusLink() override { co_return; }
  QCoro::Task<> disconnect() override { co_return; }
};

struct RewardsClient {
  RewardsClient();
  ~RewardsClient();

  // Signs in (a guest of this device, or the demo member) and makes it the
  // session's profile.
  void signInGuest();
  void signInDemo();
  // The chat page asset the build would lay out.
  void writeChatAsset(const QByteArray& page);

  testkit::Sim& sim = testkit::Sim::get();
  QTemporaryDir dir;
  QString assetsDir;
  QString supportDir;                // the application's folder: preferences and the chat page copy
  tavrix::test::ScopedEnv dataHome;  // puts supportDir where the app finds it
  RecordingLauncher launcher;
  IdleVpn vpn;
  std::unique_ptr<tavrix::test::ClientRig> rig;
  // The rig's parts.
  tavrix::client::Preferences* prefs = nullptr;
  tavrix::client::ApiClient* api = nullptr;
  tavrix::client::AccountService* account = nullptr;
  tavrix::client::CommerceService* commerce = nullptr;
  tavrix::client::RewardsService* rewards = nullptr;
  tavrix::client::SessionController* session = nullptr;
};

}  // namespace rewards_test
