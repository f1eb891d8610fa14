// The host's once-a-second look for the other client: the window list of the
// X display (when there is one) and the walk of the process list.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "other_client.h"
#include "platform/process.h"

namespace {

// What the host does each second for the process list: stops at the first
// match and reads an executable only when the command name did not match.
void BM_AnyOtherClientProcess(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        tavrix::platform::AnyRunningProcess(tavrix::host::IsOtherClientProgramName));
}
BENCHMARK(BM_AnyOtherClientProcess)->Unit(benchmark::kMicrosecond);

// The same look as the host's watch asks it each second after the first:
// one command name per process, no executable link unless a name changed.
void BM_OtherClientProcessWatch(benchmark::State& state) {
  tavrix::platform::RunningProcessWatch watch(tavrix::host::IsOtherClientProgramName);
  watch.Look();
  for (auto _ : state) benchmark::DoNotOptimize(watch.Look());
}
BENCHMARK(BM_OtherClientProcessWatch)->Unit(benchmark::kMicrosecond);

void BM_OtherClientWindowExists(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tavrix::host::OtherClientWindowExists());
}
BENCHMARK(BM_OtherClientWindowExists)->Unit(benchmark::kMicrosecond);

}  // namespace

// The window list needs the application's platform: run under an X display
// (Xvfb) to measure it; without one it answers at once.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
