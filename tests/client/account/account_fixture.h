// One run of the client's account side against the simulator: the shared
// client rig over a temporary folder, a VPN link the test can mark
// connected, and a URL launcher that stands in for the browser.
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "client_rig.h"
#include "core/app_logger.h"
#include "core/uncaught_errors.h"
#include "host_link/url_launcher.h"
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

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.reset();
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
    newClient();
  }

  // A client over the same folder and secrets, with fresh stand-ins.
  void newClient() {
    client.reset();
    vpn = std::make_unique<FakeVpn>();
    browser = std::make_unique<BrowserLauncher>();
    client = std::make_unique<tavrix::test::ClientRig>(tavrix::test::ClientRig::simOptions(
        dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"), secrets));
    client->useVpn(vpn.get());
    client->useSessionLauncher(browser.get());
    prefs = &client->prefs();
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
        client->account().login(QStringLiteral("demo@tavrix.test"), QStringLiteral("demo123456")));
  }

  QString device() { return testkit::run(prefs->deviceUuid()); }

  QTemporaryDir dir;
  testkit::Sim& sim = testkit::Sim::get();
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::unique_ptr<FakeVpn> vpn;
  std::unique_ptr<BrowserLauncher> browser;
  std::unique_ptr<tavrix::test::ClientRig> client;  // before the stand-ins it uses go
  Preferences* prefs = nullptr;                     // the client's
};

// What a payment start tells its caller: the text it returns, or the text of
// the SessionActionError it throws.
inline QString paymentOutcome(QCoro::Task<QString> task) {
  try {
    return testkit::run(std::move(task));
  } catch (const SessionActionError& e) {
    return e.text();
  }
}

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
