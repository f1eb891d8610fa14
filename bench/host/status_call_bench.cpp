// One "status" call through the whole host path: the app's channel call, the
// bridge's worker thread, the service socket, the real service, and the reply
// delivered back on the UI thread. Reports the median per call.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "platform/folders.h"
#include "service_process.h"
#include "tavrix/host_contract.h"
#include "temp_dir.h"
#include "vpn_channel_bridge.h"

namespace {

using tavrix::engine::MethodReply;

// Each iteration times one call from InvokeMethod until its reply callback runs. The samples are
// also kept so the median and p90 can be reported next to the framework's mean.
void BM_StatusThroughHost(benchmark::State& state) {
  // Program data and XDG data are pointed into the temporary root, and the programdata folder is
  // created before the service process starts.
  tavrix::test::TempDir root;
  ::setenv("TAVRIX_PROGRAMDATA", (root / "programdata").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  tavrix::platform::MakeDirectory(root / "programdata", 0755);
  tavrix::test::ServiceProcess service(root.path(), {}, TAVRIX_SERVICE_BINARY_PATH);
  ::setenv("TAVRIX_PIPE_PATH", service.socketPath().c_str(), 1);

  // The bridge sits on the hub's host end and the app channel on its app end; TAVRIX_PIPE_PATH has
  // already been set to the service's socket.
  tavrix::engine::MessengerHub hub;
  auto hostChannel = tavrix::host::InstallVpnChannelBridge(hub.host());
  tavrix::engine::MethodChannel app(hub.app(), tavrix::contract::vpn::kChannel);

  std::vector<double> samples;
  bool failed = false;
  for (auto _ : state) {
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    // The reply is delivered only through the event loop, so processEvents is spun until the
    // callback sets done; failed stays set once any reply fails.
    app.InvokeMethod("status", {}, [&](MethodReply reply) {
      done = true;
      failed = failed || !reply.IsSuccess();
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // A failure marks the run only after all iterations, so the timing counters are still filled in.
  if (failed) state.SkipWithError("a status call failed");
  std::sort(samples.begin(), samples.end());
  // With 500 samples the median is samples[250] and p90 is samples[450]; the empty checks cover a
  // run with no iterations.
  const double median = samples.empty() ? 0 : samples[samples.size() / 2];
  const double p90 = samples.empty() ? 0 : samples[samples.size() * 9 / 10];
  state.counters["median_us"] = median;
  state.counters["p90_us"] = p90;
  std::printf(
      "host status call: median %.1f us, p90 %.1f us over %zu calls (target: median <= 1000 us)\n",
      median, p90, samples.size());
}
// A fixed 500 iterations gives the percentiles the same sample count on every run.
BENCHMARK(BM_StatusThroughHost)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The application object must exist before the benchmarks run, because processEvents delivers
  // the replies.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
