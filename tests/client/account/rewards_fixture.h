// One client against the simulator for the rewards and settings tests: its
// API client, services, session, a URL launcher that records what it was
// handed, and private folders for the assets and the application data.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "account/account_service.h"
#include "account/commerce_service.h"
#include "account/rewards_service.h"
#include "account/url_launcher.h"
#include "connection/node_catalog.h"
#include "core/api_client.h"
#include "core/preferences.h"
#include "session/session_controller.h"
#include "session/vpn_link.h"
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

struct Client {
  Client();
  ~Client();

  // Signs in (a guest of this device, or the demo member) and makes it the
  // session's profile.
  void signInGuest();
  void signInDemo();
  // The chat page asset the build would lay out.
  void writeChatAsset(const QByteArray& page);

  testkit::Sim& sim = testkit::Sim::get();
  QTemporaryDir dir;
  QString assetsDir;
  QString supportDir;
  std::unique_ptr<tavrix::client::Preferences> prefs;
  std::unique_ptr<tavrix::client::ApiClient> api;
  std::unique_ptr<tavrix::client::AccountService> account;
  std::unique_ptr<tavrix::client::CommerceService> commerce;
  RecordingLauncher launcher;
  std::unique_ptr<tavrix::client::RewardsService> rewards;
  std::unique_ptr<tavrix::client::NodeCatalog> catalog;
  IdleVpn vpn;
  std::unique_ptr<tavrix::client::SessionController> session;
};

}  // namespace rewards_test
