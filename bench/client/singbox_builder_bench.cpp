// Building the sing-box document of a 50-link subscription (the largest the
// vendor serves per node, with every link type), and labelling it.
#include <benchmark/benchmark.h>

#include <string>

#include "connection/singbox_config_builder.h"
#include "connection/subscription.h"

using namespace tavrix::client;

namespace {

// The links cycle by i % 3 through vless, hy2 and tuic: 17 vless (i = 0, 3, …, 48), 17 hy2 (1, …,
// 49) and 16 tuic (2, …, 47). Each link ends in CRLF, and the joined text is Base64-encoded the
// way a subscription body arrives.
std::string subscription50() {
  std::string text;
  for (int i = 0; i < 50; ++i) {
    const std::string host = "edge" + std::to_string(i) + ".example.net";
    switch (i % 3) {
      case 0:
        // The index is appended after the '#' fragment, so each of the 50 links carries its own
        // name.
        text += "vless://0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9@" + host +
                ":443?security=reality&sni=www.microsoft.com&fp=chrome&pbk="
                "Zx9Kp2sQmY7rT4vB1nC8dE6fG3hJ5kL0mN2pQ4rS6tU"
                "&sid=6ba85179e30d4fc2&type=tcp&flow=xtls-rprx-vision#%E9%A6%99%E6%B8%AF" +
                std::to_string(i);
        break;
      case 1:
        text += "hy2://pass%2Bword@" + host + ":8443?sni=" + host +
                "&obfs=salamander&obfs-password=secret&up_mbps=50&down_mbps=200#hy2-" +
                std::to_string(i);
        break;
      default:
        text += "tuic://5e4d3c2b-1a09-4f8e-9d7c-6b5a4f3e2d1c:tuic-pass@" + host +
                ":9443?congestion_control=bbr&alpn=h3,h2&sni=" + host +
                "&udp_relay_mode=native#tuic-" + std::to_string(i);
    }
    // The CRLF separator makes the builder split lines that end in a carriage return and a line
    // feed.
    text += "\r\n";
  }
  return encodeBase64(text);
}

void BM_BuildDocument50Links(benchmark::State& state) {
  const std::string body = subscription50();
  const SingBoxConfigBuilder builder({"www.gstatic.com", "www.cloudflare.com"});
  // The document is built once before timing. An empty result marks the run as an error instead of
  // timing a path that produces nothing.
  if (builder.build(body).empty()) state.SkipWithError("no document");
  for (auto _ : state) benchmark::DoNotOptimize(builder.build(body));
  state.SetLabel(std::to_string(body.size()) + " bytes of Base64");
}
// Ten repetitions with aggregates only report the mean, median and spread rather than each run.
BENCHMARK(BM_BuildDocument50Links)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_ProtocolLabel50Links(benchmark::State& state) {
  // The document is built once outside the loop, so only protocolLabel is timed.
  const std::string document =
      SingBoxConfigBuilder({"www.gstatic.com", "www.cloudflare.com"}).build(subscription50());
  for (auto _ : state) benchmark::DoNotOptimize(SingBoxConfigBuilder::protocolLabel(document));
}
BENCHMARK(BM_ProtocolLabel50Links)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
