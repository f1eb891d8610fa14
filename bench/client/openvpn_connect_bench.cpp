// Connect time through real OpenVPN (root, network namespaces; skipped
// otherwise): from the start request leaving the app to the controller's
// "connected", in global mode and in smart mode with the full direct table
// (17mon, ~7,500 lines, every one a route by the net gateway). The difference
// is what the routes cost. Goal: the routes add at most 150 ms (the service
// lays them itself over rtnetlink; OpenVPN never reads them).
//
// The client is the composition root on the real host bridge and the real
// service; the tables are downloaded once before the timed connects.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <vector>

#include "e2e_world.h"
#include "pump_until.h"
#include "testkit.h"

using namespace tavrix::client;

namespace {

void measureConnect(benchmark::State& state, const std::string& smartConfig) {
  e2e::World& world = e2e::World::get();
  if (!world.skipReason.empty()) {
    state.SkipWithError(("skipped: " + world.skipReason).c_str());
    return;
  }
  if (!world.setupError.empty()) {
    state.SkipWithError(world.setupError.c_str());
    return;
  }
  world.sim("/_sim/reset");
  world.smartConfig(smartConfig);
  e2e::App app;
  std::chrono::steady_clock::time_point sent, connected;
  QObject::connect(&app->channel(), &VpnChannel::statusEvent, [&](VpnStatus status) {
    // The channel sets connecting just before the "start" call goes out.
    if (status == VpnStatus::connecting) sent = std::chrono::steady_clock::now();
  });
  QObject::connect(&app->vpn(), &VpnController::stateChanged, [&] {
    if (app->vpn().status() == VpnStatus::connected) connected = std::chrono::steady_clock::now();
  });
  auto connectOnce = [&]() -> bool {
    testkit::run(app->vpn().toggleConnection(), 120000);
    return app->vpn().status() == VpnStatus::connected;
  };
  // The first connect downloads and caches the tables.
  if (!connectOnce()) {
    state.SkipWithError(("connect failed: " + app->vpn().message().toStdString()).c_str());
    return;
  }
  const int routes = world.countRoutes("via 10.213.0.1 dev tvx0");
  testkit::run(app->vpn().toggleConnection(), 30000);

  std::vector<double> ms;
  for (auto _ : state) {
    if (!connectOnce()) {
      state.SkipWithError(("connect failed: " + app->vpn().message().toStdString()).c_str());
      break;
    }
    const std::chrono::duration<double> took = connected - sent;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
    testkit::run(app->vpn().toggleConnection(), 30000);
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["net_gateway_routes"] = routes;
}

void BM_OpenVpnConnectGlobal(benchmark::State& state) {
  measureConnect(state, R"({"mode":"global"})");
}
BENCHMARK(BM_OpenVpnConnectGlobal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenVpnConnectSmartFullDirectTable(benchmark::State& state) {
  const std::string table = e2e::World::get().simUrl().toStdString() + "/tables/17mon.txt";
  measureConnect(state, R"({"mode":"smart","default_action":"proxy","rules":{"direct_ips_url":")" +
                            table + R"("}})");
}
BENCHMARK(BM_OpenVpnConnectSmartFullDirectTable)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
  qputenv("XDG_STATE_HOME", QFile::encodeName(home.path()));
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  e2e::World::start();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  e2e::World::finish();
  return 0;
}
