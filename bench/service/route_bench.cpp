// Laying and removing the direct routes of a smart-routing profile over
// rtnetlink, in a private network namespace (root). The routes are the
// 17mon table beside the repository (7,456 blocks) topped up with distinct
// /24s to 7,500, all by one gateway. Target: at most 50 ms for each half.

#include <benchmark/benchmark.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "private_netns.h"
#include "route_journal.h"
#include "route_netlink.h"
#include "temp_dir.h"

namespace {

using tavrix::service::ParseAddress;
using tavrix::service::ParseRouteSpec;
using tavrix::service::RouteNetlink;
using tavrix::service::RouteSpec;

constexpr std::size_t kRoutes = 7500;

std::vector<RouteSpec> DirectRoutes(int ifindex) {
  std::vector<RouteSpec> routes;
  std::set<std::string> seen;
  std::ifstream table(std::string(TAVRIX_CIDR_DATA_DIR) + "/17mon.txt");
  for (std::string line; routes.size() < kRoutes && std::getline(table, line);) {
    auto route = ParseRouteSpec(line);
    if (route.ok() && seen.insert(line).second) routes.push_back(route.value());
  }
  // 100.64.0.0/10 is absent from the table: fill up with its /24s.
  for (std::size_t i = 0; routes.size() < kRoutes; ++i) {
    routes.push_back(ParseRouteSpec("100." + std::to_string(64 + i / 256) + "." +
                                    std::to_string(i % 256) + ".0/24")
                         .value());
  }
  for (RouteSpec& route : routes) {
    route.gateway = ParseAddress(AF_INET, "10.0.0.1").value();
    route.ifindex = ifindex;
  }
  return routes;
}

// Each iteration lays all routes (timed), then removes them untimed; the
// removal benchmark does the opposite.
void BM_LayRoutes(benchmark::State& state, bool timeRemoval) {
  tavrix::test::PrivateNetns netns;
  if (!netns.ok()) {
    state.SkipWithError(netns.reason().c_str());
    return;
  }
  auto opened = RouteNetlink::Open();
  if (!opened.ok()) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  RouteNetlink& netlink = opened.value();
  const std::vector<RouteSpec> routes = DirectRoutes(netns.ifindex());
  for (auto _ : state) {
    if (timeRemoval) state.PauseTiming();
    auto added = netlink.AddRoutes(routes);
    if (timeRemoval) state.ResumeTiming();
    if (!timeRemoval) state.PauseTiming();
    auto deleted = netlink.DeleteRoutes(routes);
    if (!timeRemoval) state.ResumeTiming();
    if (!added.ok() || !deleted.ok() || added.value().applied != routes.size() ||
        deleted.value().applied != routes.size()) {
      state.SkipWithError("not every route was laid and removed");
      return;
    }
  }
  state.counters["routes"] = static_cast<double>(routes.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(routes.size()));
}
BENCHMARK_CAPTURE(BM_LayRoutes, add_7500, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LayRoutes, delete_7500, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a start adds before the routes: the journal of all of them, flushed
// to disk.
void BM_JournalRoutes(benchmark::State& state) {
  const std::vector<RouteSpec> routes = DirectRoutes(2);
  tavrix::test::TempDir dir;
  const std::string path = dir / "routes.journal";
  for (auto _ : state) {
    if (!tavrix::service::AppendToJournal(path, routes).ok()) {
      state.SkipWithError("the journal could not be written");
      return;
    }
    state.PauseTiming();
    (void)tavrix::service::ClearJournal(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_JournalRoutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
