// The client side of a connect attempt's routing preparation with the tables
// already cached (the configuration is not due): control-plane lookups, the
// table reads, aggregation and the profile or document, log lines included.
// The direct table is the largest of the public lists (17mon, ~7,500 lines).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "connection/singbox_config_builder.h"
#include "connection/smart_routing_manager.h"
#include "connection/subscription.h"
#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/preferences.h"
#include "testkit.h"

using namespace tavrix::client;

namespace {

// This minimal OpenVPN profile with redirect-gateway def1 is what every prepareOpenVpn call here
// is given.
const QString kProfile = QStringLiteral(
    "client\ndev tun\nproto udp\nremote vpn.test 1194\nredirect-gateway def1\nauth-user-pass\n");

// A signed-in guest and a manager whose cache holds the full tables.
struct CachedSetup {
  // The set-up runs in this order: log path, simulator reset, then the direct table pointed at the
  // simulator's 17mon list. After that a guest sign-in by device_uuid is made and its token saved,
  // and one untimed prepareOpenVpn with a 60 s limit downloads and caches the tables before any
  // iteration runs.
  CachedSetup() {
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/bench.log"));
    sim.reset();
    sim.post("/_sim/smart-config", R"({"rules":{"direct_ips_url":")" + sim.baseUrl().toStdString() +
                                       R"(/tables/17mon.txt"}})");
    Fields device{{QStringLiteral("device_uuid"), QStringLiteral("smart-routing-bench")}};
    const QJsonValue guest =
        unwrap(testkit::run(api.postForm(QStringLiteral("/api/user/guest/login"), device)),
               [](const QJsonValue& v) { return v; });
    testkit::run(prefs.saveToken(guest[QStringLiteral("access_token")].toString()));
    testkit::run(manager.prepareOpenVpn(kProfile), 60000);
  }

  // Members are built in declaration order: prefs needs dir, api needs prefs, and manager needs
  // api, prefs and options(). Moving any of them below a member it depends on would use an
  // unconstructed object.
  QTemporaryDir dir;
  testkit::Sim& sim = testkit::Sim::get();
  Preferences prefs{Preferences::Options{dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"),
                                         std::make_shared<MemorySecretStore>(),
                                         std::chrono::seconds(2)}};
  ApiClient api{ApiClient::optionsFor(&prefs, sim.baseUrl())};
  SmartRoutingManager manager{api, prefs, options()};

  // options() runs while manager is being initialised, and it reads dir, which is declared earlier
  // and therefore already built.
  SmartRoutingManager::Options options() const {
    SmartRoutingManager::Options o;
    o.directory = dir.path() + QStringLiteral("/smart_routing");
    return o;
  }
};

void BM_PrepareOpenVpnCached(benchmark::State& state) {
  CachedSetup setup;
  // Each iteration is a full prepareOpenVpn against the cached tables, log lines included.
  for (auto _ : state)
    benchmark::DoNotOptimize(testkit::run(setup.manager.prepareOpenVpn(kProfile)));
  // After the loop, the counter reports how many entries the cached direct table holds.
  state.counters["direct"] = static_cast<double>(
      setup.manager.readTable(QString::fromLatin1(SmartRoutingManager::kDirectFile)).size());
  tavrix::test::PumpFor(300);  // let the log uploads end
}
BENCHMARK(BM_PrepareOpenVpnCached)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PrepareSingBoxCached(benchmark::State& state) {
  CachedSetup setup;
  const SingBoxConfigBuilder builder(ConnectivityCheckHosts{"check-a.test", "check-b.test"});
  // The sing-box document comes from a single Base64-encoded vless link, so prepareSingBox is
  // timed mainly on the cached tables.
  const QString document =
      QString::fromStdString(builder.build(encodeBase64("vless://id@edge.test:443")));
  for (auto _ : state)
    benchmark::DoNotOptimize(testkit::run(setup.manager.prepareSingBox(document)));
  tavrix::test::PumpFor(300);
}
BENCHMARK(BM_PrepareSingBoxCached)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The pieces of the above.
void BM_ControlPlaneRoutes(benchmark::State& state) {
  CachedSetup setup;
  for (auto _ : state) benchmark::DoNotOptimize(testkit::run(setup.manager.controlPlaneRoutes()));
  tavrix::test::PumpFor(300);
}
BENCHMARK(BM_ControlPlaneRoutes)->Unit(benchmark::kMillisecond);

// refreshIfDue right after the set-up's download measures only the check that finds nothing due.
void BM_RefreshNotDue(benchmark::State& state) {
  CachedSetup setup;
  for (auto _ : state) testkit::run(setup.manager.refreshIfDue());
}
BENCHMARK(BM_RefreshNotDue)->Unit(benchmark::kMillisecond);

// Each iteration reads the cached direct file again, the table-reading part of the preparation.
void BM_ReadDirectTable(benchmark::State& state) {
  CachedSetup setup;
  const QString file = QString::fromLatin1(SmartRoutingManager::kDirectFile);
  for (auto _ : state) benchmark::DoNotOptimize(setup.manager.readTable(file));
}
BENCHMARK(BM_ReadDirectTable)->Unit(benchmark::kMillisecond);

}  // namespace
