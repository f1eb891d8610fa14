// One run of the client's account side against the simulator: preferences in
// a temporary folder, the API client, the services and the session, a VPN
// link the test can mark connected, and URL launchers that stand in for the
// browser.
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "account/account_service.h"
#include "account/commerce_service.h"
#include "account/rewards_service.h"
#include "account/url_launcher.h"
#include "connection/node_catalog.h"
#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/preferences.h"
#include "core/uncaught_errors.h"
#include "session/session_controller.h"
#include "session/vpn_link.h"
#include "testkit.h"

namespace accounttest {

using namespace tavrix::client;
using nlohmann::json;
using namespace std::chrono_literals;

// A VPN side whose tunnel is up until it is disconnected.
class FakeVpn : public VpnLink {
 public:
  QCoro::Task<> startStatusLink() override { co_return; }
  QCoro::Task<> disconnect() override {
    ++disconnects;
    co_await QCoro::sleepFor(5ms);
    connected = false;
  }
  bool isConnected() const override { return connected; }
  bool connected = false;
  int disconnects = 0;
};

// Opens a page as a browser would: fetches it with GET (or only takes it,
// as a browser window the user has not paid in yet). Or refuses.
class BrowserLauncher : public UrlLauncher {
 public:
  QCoro::Task<bool> launchExternalUrl(QUrl url) override {
    opened << url;
    if (refuse) co_return false;
    if (fetch) {
      std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(url)));
      co_await reply.get();
    }
    co_return true;
  }
  QNetworkAccessManager http;
  QList<QUrl> opened;
  bool refuse = false;
  bool fetch = true;
};

struct Client {
  Client(Preferences& prefs, const QString& baseUrl)
      : api(ApiClient::optionsFor(&prefs, baseUrl)),
        account(api, prefs),
        commerce(api),
        rewards(api),
        catalog(api, prefs),
        session(prefs, account, commerce, rewards, catalog) {
    session.setVpn(&vpn);
    session.setUrlLauncher(&browser);
    QObject::connect(&session, &SessionController::changed, [this] {
      if (trail.isEmpty() || trail.last() != session.statusText()) trail << session.statusText();
    });
  }

  ApiClient api;
  AccountService account;
  CommerceService commerce;
  RewardsService rewards;
  NodeCatalog catalog;
  FakeVpn vpn;
  BrowserLauncher browser;
  SessionController session;
  QStringList trail;  // status texts in the order shown
};

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.reset();
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
    prefs = std::make_unique<Preferences>(
        Preferences::Options{dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"),
                             std::make_shared<MemorySecretStore>(), 2000ms});
    client = std::make_unique<Client>(*prefs, sim.baseUrl());
  }

  // The last request to `path`, or null.
  json lastRequest(const std::string& path) {
    const json all = sim.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if ((*it)["path"] == path) return *it;
    }
    return json();
  }

  // The form fields of the last request to `path`, in order, as "name=value".
  QStringList lastForm(const std::string& path) {
    const json r = lastRequest(path);
    if (r.is_null()) return {};
    QStringList out;
    const QUrlQuery form(QString::fromStdString(r["body"].get<std::string>()));
    for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded)) out << name + "=" + value;
    return out;
  }

  int requestCount(const std::string& path) {
    int n = 0;
    for (const json& r : sim.requests()) n += r["path"] == path ? 1 : 0;
    return n;
  }

  // Signs in as the seeded member.
  UserProfile signInDemo() {
    return testkit::run(
        client->account.login(QStringLiteral("demo@tavrix.test"), QStringLiteral("demo123456")));
  }

  QString device() { return testkit::run(prefs->deviceUuid()); }

  QTemporaryDir dir;
  testkit::Sim& sim = testkit::Sim::get();
  std::unique_ptr<Preferences> prefs;
  std::unique_ptr<Client> client;
};

// The text of the failure of `task`, or "" when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  try {
    testkit::run(std::move(task));
  } catch (...) {
    return errorText(std::current_exception());
  }
  return {};
}

}  // namespace accounttest
