// One "status" exchange with the real service over its real socket: connect,
// request, response, close. Target: median <= 100 us.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "service_process.h"
#include "temp_dir.h"

namespace {

void BM_StatusRoundTrip(benchmark::State& state) {
  tavrix::test::TempDir dir;
  tavrix::test::ServiceProcess service(dir.path(), {}, TAVRIX_SERVICE_BINARY_PATH);
  tavrix::protocol::ServiceRequest request;
  request.command = "status";
  for (auto _ : state) {
    auto response = tavrix::test::Exchange(service.socketPath(), request);
    if (!response.ok() || response.value().status != "disconnected") {
      state.SkipWithError("status exchange failed");
      break;
    }
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_StatusRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
