// One "status" exchange with the real service over its real socket: connect,
// request, response, close. Targets: median <= 100 us; <= 1 ms while 100 idle
// connections (clients that connected and sent nothing) are open.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "service_process.h"
#include "temp_dir.h"

namespace {

void BM_StatusRoundTrip(benchmark::State& state) {
  tavrix::test::TempDir dir;
  tavrix::test::ServiceProcess service(dir.path(), {}, TAVRIX_SERVICE_BINARY_PATH);
  // Idle clients, each holding a connection open without sending a request.
  std::vector<tavrix::platform::UniqueFd> idle;
  for (int i = 0; i < state.range(0); ++i) {
    tavrix::platform::ConnectOutcome c = tavrix::platform::ConnectLocalSocket(service.socketPath());
    for (int wait = 0; !c.fd.valid() && c.error == EAGAIN && wait < 1000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the backlog is full for now
      c = tavrix::platform::ConnectLocalSocket(service.socketPath());
    }
    if (!c.fd.valid()) {
      state.SkipWithError("idle connection failed");
      return;
    }
    idle.push_back(std::move(c.fd));
  }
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
    ->Arg(0)
    ->Arg(100)
    ->ArgName("idle")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
