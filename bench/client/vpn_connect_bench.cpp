// The client's own share of a connect: from the connect control's tap to the
// "start" call reaching the host. The steps in between are the real ones
// (the host's "prepare" answer through the engine messenger, the node
// configuration from the simulator over the Qt network stack, the OpenVPN
// profile and its routing stage); the session's profile refresh and the
// smart-routing manager are the tests' stand-ins with nothing to fetch.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <vector>

#include "vpn_stack.h"

using namespace tavrix::client;

namespace {

void measureToggleToStart(benchmark::State& state, vpntest::Rig& rig) {
  rig.stack.loadNodes(101);
  rig.host.always("start", vpntest::Answer::hold());
  std::chrono::steady_clock::time_point arrived;
  rig.host.onCall = [&](const tavrix::engine::MethodCall& call) {
    if (call.method == "start") arrived = std::chrono::steady_clock::now();
  };
  std::vector<double> ms;
  for (auto _ : state) {
    const int before = rig.host.count("start");
    const auto tapped = std::chrono::steady_clock::now();
    auto attempt = rig.vpn().toggleConnection();
    tavrix::test::PumpUntil([&] { return rig.host.count("start") > before; }, 10000);
    const std::chrono::duration<double> took = arrived - tapped;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
    rig.host.release("start", vpntest::Answer::reply("connected", "OpenVPN connected."));
    testkit::run(std::move(attempt));
    rig.toggle();  // back to disconnected
  }
  tavrix::test::PumpFor(300);  // let the telemetry uploads end
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
  }
}

void BM_ToggleToStartRequest(benchmark::State& state) {
  vpntest::Rig rig;
  measureToggleToStart(state, rig);
}
BENCHMARK(BM_ToggleToStartRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same with the real smart-routing manager, its tables cached by a first
// connect (the simulator's default tables: the chnroutes and gy6 lists).
void BM_ToggleToStartRequestSmartCached(benchmark::State& state) {
  vpntest::VpnStack::Options options;
  options.smartRouting = true;
  vpntest::Rig rig(options);
  rig.host.always("start", vpntest::Answer::reply("connected", "OpenVPN connected."));
  rig.stack.loadNodes(101);
  rig.toggle();
  rig.toggle();
  measureToggleToStart(state, rig);
}
BENCHMARK(BM_ToggleToStartRequestSmartCached)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace
