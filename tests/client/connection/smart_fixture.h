// A signed-in guest of the client rig against the simulator, a smart-routing
// manager of the test's own over a private folder with a clock the test
// moves, and readers for what the manager left behind (files, preferences,
// log lines, requests).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "client_rig.h"
#include "connection/smart_routing_manager.h"
#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/preferences.h"
#include "testkit.h"

namespace smart_test {

using namespace tavrix::client;
using namespace std::chrono_literals;
using nlohmann::json;
using Lines = std::vector<std::string>;

inline constexpr qint64 kStart = 1'700'000'000'000;
inline constexpr char kConfigPath[] = "/api/server/routingTable/smartConfig";

// A resolver that answers after `delay` (the system resolver cannot be made
// slow on demand).
inline HostResolver slowResolver(std::chrono::milliseconds delay) {
  return
      [delay](QString host, std::chrono::milliseconds limit) -> QCoro::Task<QList<QHostAddress>> {
        QTimer timer;
        timer.start(delay);
        co_await timer;
        co_return co_await lookupHostAddresses(host, limit);
      };
}

class SmartRoutingFixture : public ::testing::Test {
 public:
  // Also called again by table tests: every case starts from nothing.
  void SetUp() override {
    sim.reset();
    manager.reset();
    client.reset();
    dir = std::make_unique<QTemporaryDir>();
    clock = kStart;
    AppLogger::setLogFilePath(dir->path() + QStringLiteral("/app.log"));
    client = std::make_unique<tavrix::test::ClientRig>(
        tavrix::test::ClientRig::simOptions(dir->path() + QStringLiteral("/Tavrix/Tavrix加速器")));
    client->signInGuest(QStringLiteral("smart-routing-test-device"));
    prefs = &client->prefs();
    api = &client->api();
    options.directory = dir->path() + QStringLiteral("/smart_routing");
    options.nowMs = [this] { return clock; };
    make();
  }

  void make() { manager = std::make_unique<SmartRoutingManager>(*api, *prefs, options); }

  void refresh() { testkit::run(manager->refreshIfDue(), 30000); }
  void patch(const json& p) { sim.post("/_sim/smart-config", p.dump()); }
  QString file(const char* name) const {
    return options.directory + QLatin1Char('/') + QString::fromLatin1(name);
  }
  QString text(const char* name) const { return testkit::readTextFile(file(name)); }
  QString log() const { return testkit::readTextFile(AppLogger::logFilePath()); }
  QString pref(const char* key) {
    return testkit::run(prefs->getString(QString::fromLatin1(key))).value_or(QString());
  }
  qint64 prefInt(const char* key) {
    return testkit::run(prefs->getInt(QString::fromLatin1(key))).value_or(-1);
  }

  int requestsTo(const std::string& path) {
    int n = 0;
    for (const json& r : sim.requests()) n += r["path"] == path;
    return n;
  }

  std::unique_ptr<QTemporaryDir> dir;
  testkit::Sim& sim = testkit::Sim::get();
  std::unique_ptr<tavrix::test::ClientRig> client;
  Preferences* prefs = nullptr;  // the client's
  ApiClient* api = nullptr;
  SmartRoutingManager::Options options;
  std::unique_ptr<SmartRoutingManager> manager;
  qint64 clock = kStart;
};

}  // namespace smart_test
