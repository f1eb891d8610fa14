// The engine gates on what the client sends: a provider profile with 7,500
// route lines, and the document built for three share links.
#include <benchmark/benchmark.h>

#include "engine_policy.h"
#include "hostile_configs.h"

namespace {

void BM_OpenVpnGate7500Routes(benchmark::State& state) {
  const std::string profile = tavrix::test::ProviderProfile(7500);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavrix::service::CheckOpenVpnProfilePolicy(profile));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * profile.size()));
}
BENCHMARK(BM_OpenVpnGate7500Routes)->Unit(benchmark::kMillisecond);

void BM_SingBoxGateBuilderDocument(benchmark::State& state) {
  const std::string document = tavrix::test::BuilderDocument();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavrix::service::CheckSingBoxConfigPolicy(document));
  }
}
BENCHMARK(BM_SingBoxGateBuilderDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
