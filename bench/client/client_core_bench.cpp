// Figures for the client core: one API round trip (postForm to the simulator,
// envelope, parse), redaction of a log line, the telemetry batch, and reading
// a node list payload.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/node_records.h"
#include "core/preferences.h"
#include "core/redaction.h"
#include "core/telemetry.h"
#include "testkit.h"

using namespace tavrix::client;

namespace {

// Each iteration sends one form request to the simulator's node-region path, waits for it in
// testkit::run and turns the answer into node groups with parseNodeGroups, so the figure covers
// the request, the envelope and the parse together. The log file is pointed into the temporary
// folder before any client object exists.
void BM_ApiRoundTrip(benchmark::State& state) {
  QTemporaryDir dir;
  AppLogger::setLogFilePath(dir.path() + QStringLiteral("/bench.log"));
  testkit::Sim& sim = testkit::Sim::get();
  // The preferences live under the temporary folder and keep secrets in memory, so the benchmark
  // reads and writes nothing outside its own folder.
  Preferences prefs(Preferences::Options{dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"),
                                         std::make_shared<MemorySecretStore>(),
                                         std::chrono::seconds(2)});
  ApiClient client(ApiClient::optionsFor(&prefs, sim.baseUrl()));
  for (auto _ : state) {
    const auto groups = unwrap(
        testkit::run(client.postForm(QStringLiteral("/api/server/node/region"))), parseNodeGroups);
    // Passing only the group count to DoNotOptimize is enough to keep the whole parse from being
    // optimised away.
    benchmark::DoNotOptimize(groups.size());
  }
  // Let the uploads of the log lines finish before the next benchmark.
  tavrix::test::PumpFor(300);
}
BENCHMARK(BM_ApiRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The line is a fixed login log text followed by a token of 'x' characters whose length is the
// argument. Arg(64) and Arg(8192) show how redaction time grows with one long value in the line.
void BM_RedactLogLine(benchmark::State& state) {
  const QString line =
      QStringLiteral(
          "API POST form https://api.tavrix.example/api/user/login?from=desktop&v=1 body="
          "{\"account\":\"zhang.san@example.cn\",\"password\":\"<redacted>\",\"os\":\"pc\"} "
          "token: ") +
      QString(state.range(0), QLatin1Char('x')) + QStringLiteral(", config=client dev tun");
  for (auto _ : state) benchmark::DoNotOptimize(redactText(line));
  // QString stores UTF-16 code units of two bytes each, so bytes are counted as size times 2. For
  // example, the 8192-character token alone adds 16384 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * line.size() * 2);
}
BENCHMARK(BM_RedactLogLine)->Arg(64)->Arg(8192);

void BM_TelemetryBatch(benchmark::State& state) {
  // The fields mix strings, integers and an empty QString, so redaction sees each of these kinds
  // of value.
  const Fields fields{{QStringLiteral("success"), QStringLiteral("true")},
                      {QStringLiteral("vpn_engine"), QStringLiteral("sing_box")},
                      {QStringLiteral("protocol"), QStringLiteral("vless+reality")},
                      {QStringLiteral("stage"), QStringLiteral("connected")},
                      {QStringLiteral("elapsed_ms"), 1834},
                      {QStringLiteral("node_id"), 102},
                      {QStringLiteral("network_interface"), QStringLiteral("unknown")},
                      {QStringLiteral("failure_category"), QString()}};
  // The timestamp is read once outside the loop, so the clock read is not part of the timed batch.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (auto _ : state) {
    // Each iteration times redactFields and buildBatch together, because the batch is built from
    // the redacted fields.
    benchmark::DoNotOptimize(TelemetryReporter::buildBatch(QStringLiteral("vpn_connect_result"),
                                                           redactFields(fields), now));
  }
}
BENCHMARK(BM_TelemetryBatch);

// The payload has 10 groups of state.range(0) nodes each. Every third node (n % 3 == 0) gets level
// 1, and the others get level 0.
void BM_ParseNodeGroups(benchmark::State& state) {
  QJsonArray groups;
  for (int g = 0; g < 10; ++g) {
    QJsonArray nodes;
    for (int n = 0; n < state.range(0); ++n) {
      nodes.append(QJsonObject{{QStringLiteral("id"), QString::number(g * 100 + n)},
                               {QStringLiteral("name"), QStringLiteral("香港 %1").arg(n)},
                               {QStringLiteral("level"), n % 3 == 0 ? 1 : 0},
                               {QStringLiteral("desc"), QStringLiteral("线路")}});
    }
    groups.append(QJsonObject{
        {QStringLiteral("title"), QStringLiteral("区域 %1").arg(g)},
        {QStringLiteral("image"), QStringLiteral("https://assets.example/%1.png").arg(g)},
        {QStringLiteral("list"), nodes}});
  }
  // The groups sit under "node_list", the key parseNodeGroups is given here, and the payload is
  // built once before timing.
  const QJsonValue payload = QJsonObject{{QStringLiteral("node_list"), groups}};
  for (auto _ : state) benchmark::DoNotOptimize(parseNodeGroups(payload));
  // Items are the nodes parsed per iteration: 10 × 20 = 200 with Arg(20) and 10 × 200 = 2000 with
  // Arg(200).
  state.SetItemsProcessed(state.iterations() * 10 * state.range(0));
}
BENCHMARK(BM_ParseNodeGroups)->Arg(20)->Arg(200);

}  // namespace
