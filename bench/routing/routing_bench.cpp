// Routing tables on the real address lists: parsing and aggregating the
// union of the IPv4 tables (the client's own path through strings and the
// tool's packed path), and composing a smart-mode profile with every route.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "routing/cidr.h"
#include "routing/openvpn_profile.h"

namespace {

using tavrix::client::CidrAggregator;
using tavrix::client::OpenVpnProfileBuilder;

// Opens each named table under TAVRIX_CIDR_DATA_DIR and keeps the lines whose family matches ipv6,
// where a colon marks IPv6. A file that cannot be opened adds nothing and raises no error.
std::vector<std::string> ReadLines(const std::vector<const char*>& names, bool ipv6) {
  std::vector<std::string> lines;
  for (const char* name : names) {
    std::ifstream in(std::string(TAVRIX_CIDR_DATA_DIR) + "/" + name);
    for (std::string line; std::getline(in, line);) {
      if ((line.find(':') != std::string::npos) == ipv6) lines.push_back(line);
    }
  }
  return lines;
}

const std::vector<std::string>& Ipv4Union() {
  // Static, so the four tables are read once and shared by every benchmark. Lines repeated across
  // tables stay in the union, so merging them is left to the code under test.
  static const std::vector<std::string> lines =
      ReadLines({"17mon.txt", "chnroutes2.txt", "gy4.txt", "ls.txt"}, false);
  return lines;
}

void BM_NormaliseIpv4Union(benchmark::State& state) {
  const auto& lines = Ipv4Union();
  // An empty union means the data directory held none of the tables.
  if (lines.empty()) state.SkipWithError("no address tables at " TAVRIX_CIDR_DATA_DIR);
  for (auto _ : state) benchmark::DoNotOptimize(tavrix::client::normalise(lines));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_NormaliseIpv4Union)->Unit(benchmark::kMicrosecond);

void BM_AggregatorLinesIpv4Union(benchmark::State& state) {
  std::string text;
  // The packed path starts from one newline-terminated text, built once outside the timed loop.
  for (const std::string& line : Ipv4Union()) text += line + "\n";
  for (auto _ : state) {
    CidrAggregator aggregator;
    aggregator.reserve(Ipv4Union().size());
    std::size_t start = 0;
    // Each line is viewed in place between newlines, with no copying; because every line ends in
    // "\n", the last one is found too. Lines that parseTableLine rejects are skipped.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      if (auto block = tavrix::client::parseTableLine({text.data() + start, end - start})) {
        aggregator.add(*block);
      }
    }
    // finishLines consumes the aggregator, so every iteration builds a fresh one and reserves
    // space for the whole union.
    benchmark::DoNotOptimize(std::move(aggregator).finishLines());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Ipv4Union().size()));
}
BENCHMARK(BM_AggregatorLinesIpv4Union)->Unit(benchmark::kMicrosecond);

// The full direct table (about 7,500 route lines) plus the IPv6 proxy table.
void BM_SmartProfileWithFullTables(benchmark::State& state) {
  tavrix::client::OpenVpnRouting routing;
  // The routes are normalised once, outside the loop, so only routedProfile is timed.
  routing.directRoutes = tavrix::client::normalise(Ipv4Union());
  routing.proxyRoutes = tavrix::client::normalise(ReadLines({"gy6.txt"}, true));
  routing.controlRoutes = {"127.0.0.1/32", "127.0.0.2/32"};
  const std::string profile =
      OpenVpnProfileBuilder::ensureAuthUserPass("client\ndev tun\nremote vpn.test 1194\n");
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string out = OpenVpnProfileBuilder::routedProfile(profile, routing);
    size = out.size();
    // Passing the output's data keeps the composed profile from being optimised away; its size
    // feeds the profile_bytes counter.
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["routes"] =
      static_cast<double>(routing.directRoutes.size() + routing.proxyRoutes.size());
  state.counters["profile_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SmartProfileWithFullTables)->Unit(benchmark::kMicrosecond);

}  // namespace

// BENCHMARK_MAIN supplies main; no Qt application is needed here.
BENCHMARK_MAIN();
