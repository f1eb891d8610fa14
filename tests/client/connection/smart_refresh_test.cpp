// The smart-routing cache against the simulator: when the configuration is
// fetched, what applying it stores, the checks every downloaded table part
// passes, and bypass domains.
#include <QCryptographicHash>
#include <QFileInfo>

#include "connection/smart_routing_config.h"
#include "routing/cidr.h"
#include "smart_fixture.h"

namespace smart_test {
namespace {

// Reads a simulator table file line by line, keeping every line, including an empty one after a
// final newline.
Lines dataLines(const char* name) {
  const QString text =
      testkit::readTextFile(QStringLiteral(TAVRIX_SIM_TABLES_DIR "/") + QString::fromLatin1(name));
  Lines out;
  for (const QString& line : text.split(QLatin1Char('\n'))) out.push_back(line.toStdString());
  return out;
}

// Joins with "\n" and no trailing newline, matching the written files, e.g. {"a","b"} gives
// "a\nb".
QByteArray joined(const Lines& lines) {
  QByteArray out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    out += (i ? "\n" : "") + QByteArray::fromStdString(lines[i]);
  return out;
}

using SmartRefresh = SmartRoutingFixture;

TEST_F(SmartRefresh, FirstRefreshStoresTheConfigurationAndVerifiedTables) {
  refresh();
  EXPECT_EQ(pref("smart_routing_mode"), QStringLiteral("smart"));
  EXPECT_EQ(pref("smart_routing_default_action"), QStringLiteral("proxy"));
  // The last-fetch time is the fixture's clock, not wall time, so later tests can move past the
  // interval exactly.
  EXPECT_EQ(prefInt("smart_routing_update_interval_sec"), 3600);
  EXPECT_EQ(prefInt("smart_routing_last_fetch_ms"), kStart);
  EXPECT_EQ(testkit::run(prefs->getStringList(QStringLiteral("smart_routing_dns_servers"))),
            QStringList({QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29")}));
  // The version is read from the simulator's debug endpoint rather than hard-coded.
  const json served =
      json::parse(httplib::Client("127.0.0.1", sim.port()).Get("/_sim/smart-config")->body);
  EXPECT_EQ(pref("smart_routing_version"), QString::fromStdString(served["version"]));

  // The expected direct file is both served direct tables plus two extra entries, run through the
  // same normalise the manager uses.
  Lines direct = dataLines("chnroutes2.txt");
  for (const std::string& line : dataLines("gy6.txt")) direct.push_back(line);
  direct.push_back("114.114.114.114");
  direct.push_back("223.5.5.0/24");
  EXPECT_EQ(testkit::readTextFile(file(SmartRoutingManager::kDirectFile)).toUtf8(),
            joined(normalise(direct)));
  EXPECT_EQ(
      text(SmartRoutingManager::kProxyFile),
      QStringLiteral("1.0.0.0/24\n1.1.1.0/24\n8.8.4.0/24\n8.8.8.0/24\n9.9.9.0/24\n208.67.222.0/24\n"
                     "2001:4860:4860::/48\n2606:4700:4700::/48"));
  // "localhost" resolves on any machine; the "*" and "/" entries are skipped.
  EXPECT_TRUE(text(SmartRoutingManager::kBypassFile)
                  .split(QLatin1Char('\n'))
                  .contains(QStringLiteral("127.0.0.1/32")));

  // Table parts go out without the API's headers.
  int tables = 0;
  // Only requests under /tables/ count; there are four table parts, and none carries the API's
  // authorization or oem headers.
  for (const json& r : sim.requests()) {
    if (r["path"].get<std::string>().rfind("/tables/", 0) != 0) continue;
    ++tables;
    EXPECT_FALSE(r["headers"].contains("authorization")) << r;
    EXPECT_FALSE(r["headers"].contains("oem")) << r;
  }
  EXPECT_EQ(tables, 4);
}

// Within the interval a second refresh fetches nothing unless the cache is incomplete. Missing DNS
// servers, a missing or comment-only table, a missing bypass file or an empty version all force a
// fetch. Global mode needs no tables, so a missing direct file does not.
TEST_F(SmartRefresh, FetchesOnlyWhenDueOrTheCacheIsIncomplete) {
  struct Case {
    std::string name;
    json patch;                                  // server side, before the first refresh
    std::function<void(SmartRefresh&)> between;  // after the first refresh
    qint64 laterMs;                              // clock advance before the second refresh
    bool fetchesAgain;
  };
  // Returns a closure capturing the file name, so one helper serves every removal case.
  const auto removeFile = [](const char* name) {
    return [name](SmartRefresh& t) { QFile::remove(t.file(name)); };
  };
  const auto nothing = [](SmartRefresh&) {};
  const std::vector<Case> cases = {
      {"within the interval", json::object(), nothing, 3'599'999, false},
      {"interval passed", json::object(), nothing, 3'600'000, true},
      {"60 s stored as 300 s: within", {{"update_interval_sec", 60}}, nothing, 299'000, false},
      {"60 s stored as 300 s: passed", {{"update_interval_sec", 60}}, nothing, 300'000, true},
      {"no DNS servers from the server", {{"dns", nullptr}}, nothing, 1000, true},
      {"direct table missing", json::object(), removeFile(SmartRoutingManager::kDirectFile), 1000,
       true},
      {"proxy table emptied", json::object(),
       [](SmartRefresh& t) {
         // A file with only a comment reads as an empty, unusable table, the same as a missing
         // one.
         testkit::writeTextFile(t.file(SmartRoutingManager::kProxyFile), "# none\n");
       },
       1000, true},
      {"bypass-domain file missing", json::object(), removeFile(SmartRoutingManager::kBypassFile),
       1000, true},
      {"no version", {{"version", ""}, {"routing_id", nullptr}}, nothing, 1000, true},
      {"global needs no tables",
       {{"mode", "global"}},
       removeFile(SmartRoutingManager::kDirectFile),
       1000,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    patch(c.patch);
    refresh();
    c.between(*this);
    // Clears the simulator's log so requestsTo counts only the second refresh.
    sim.clearLogs();
    clock += c.laterMs;
    refresh();
    EXPECT_EQ(requestsTo(kConfigPath), c.fetchesAgain ? 1 : 0);
  }
}

// The interval is clamped to 300–86400 s; a non-numeric string gives 3600, a numeric string is
// parsed, and 1200.9 truncates to 1200. The version is trimmed, and a blank one falls back to
// routing_id as text.
TEST_F(SmartRefresh, IntervalAndVersionAreReadLeniently) {
  struct Case {
    json data;
    qint64 interval;
    QString version;
  };
  const std::vector<Case> cases = {
      {{{"update_interval_sec", 60}}, 300, {}},
      {{{"update_interval_sec", 999999}}, 86400, {}},
      {{{"update_interval_sec", "abc"}}, 3600, {}},
      {{{"update_interval_sec", "900"}}, 900, {}},
      {{{"update_interval_sec", 1200.9}}, 1200, {}},
      {{{"version", " v3 "}, {"routing_id", 9}}, 3600, QStringLiteral("v3")},
      {{{"version", "  "}, {"routing_id", 9}}, 3600, QStringLiteral("9")},
  };
  for (const Case& c : cases) {
    const auto config = SmartRoutingConfig::fromJson(
        QJsonDocument::fromJson(QByteArray::fromStdString(c.data.dump())).object());
    EXPECT_EQ(config.intervalSec, c.interval) << c.data;
    EXPECT_EQ(config.version, c.version) << c.data;
  }
}

// Domains are trimmed, lower-cased and de-duplicated, so both localhost forms give one entry. The
// wildcard, path and empty entries are dropped, and the number 7 becomes "7". That leaves 72
// entries, cut to 64: indices 2–63 are host0–host61.
TEST_F(SmartRefresh, BypassDomainsAreFilteredAndCappedAt64) {
  json domains = {" LocalHost ", "localhost", "*.ads.example", "cdn.example/path", "", 7};
  for (int i = 0; i < 70; ++i) domains.push_back("host" + std::to_string(i) + ".test");
  const json data = {{"bypass", {{"domains", domains}}},
                     {"dns", {{"nameservers", {"not-an-ip", " 10.0.0.53 ", "::1", "8.8.8.8"}}}}};
  const auto config = SmartRoutingConfig::fromJson(
      QJsonDocument::fromJson(QByteArray::fromStdString(data.dump())).object());
  ASSERT_EQ(config.bypassDomains.size(), 64);
  EXPECT_EQ(config.bypassDomains[0], QStringLiteral("localhost"));
  EXPECT_EQ(config.bypassDomains[1], QStringLiteral("7"));
  EXPECT_EQ(config.bypassDomains[63], QStringLiteral("host61.test"));
  // Only these two addresses are kept from the nameserver list.
  EXPECT_EQ(config.dnsServers, QStringList({QStringLiteral("10.0.0.53"), QStringLiteral("::1")}));
}

// A good first refresh, then the server's tables change (a new version) and
// one part misbehaves.
TEST_F(SmartRefresh, DownloadChecksDecideWhetherNewTablesAreKept) {
  // Lower-case hex of SHA-256, the form the served digests use.
  const auto sha = [](const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  };
  // The proxy part is fetched from the simulator exactly as served, including its first comment
  // line. The direct part is read from the data directory.
  const QByteArray proxyBody = QByteArray::fromStdString(
      httplib::Client("127.0.0.1", sim.port()).Get("/tables/proxy_v4.txt")->body);
  const QByteArray chnBody =
      testkit::readTextFile(QStringLiteral(TAVRIX_SIM_TABLES_DIR "/chnroutes2.txt")).toUtf8();
  struct Case {
    std::string name;
    json fault;  // on /tables/chnroutes2.txt unless it names a path
    json patch;
    std::string error;  // "" = the new tables are kept
    // Per-case download limit; it must be set before SetUp, which builds the manager from options.
    std::chrono::milliseconds limit = 8s;
  };
  // Exactly 2097152 bytes passes and one more fails. Digests are compared after trimming and
  // without regard to case. For a part with a comment line, the digest covers the whole body, but
  // a part without one is not hashed from its second line on.
  const std::vector<Case> cases = {
      {"status", {{"status", 404}}, json::object(), "smart route download HTTP 404"},
      {"exactly 2 MiB", {{"pad_to", 2097152}}, json::object(), ""},
      {"2 MiB + 1", {{"pad_to", 2097153}}, json::object(), "smart route file exceeds 2 MiB"},
      {"endless body", {{"endless", true}}, json::object(), "smart route file exceeds 2 MiB"},
      {"digest mismatch",
       json(),
       {{"stats", {{"sha256", {{"direct_v4", "00"}}}}}},
       "smart route sha256 mismatch"},
      {"digest in upper case",
       json(),
       {{"stats",
         {{"sha256",
           {{"direct_v4",
             " " + QByteArray::fromStdString(sha(chnBody)).toUpper().toStdString()}}}}}},
       ""},
      {"comment line: digest of the whole body",
       json(),
       {{"stats", {{"sha256", {{"proxy_v4", sha(proxyBody)}}}}}},
       ""},
      {"no comment line: digest without the first line",
       json(),
       {{"stats", {{"sha256", {{"direct_v4", sha(chnBody.mid(chnBody.indexOf('\n') + 1))}}}}}},
       "smart route sha256 mismatch"},
      {"time limit",
       {{"delay_ms", 1500}},
       json::object(),
       "smart route download timed out after 400 ms",
       400ms},
      {"malformed UTF-8",
       {{"bad_utf8", true}},
       json::object(),
       "smart route file is not valid UTF-8"},
      {"cut short", {{"pad_to", 4096}, {"truncate_at", 100}}, json::object(), "error="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.downloadLimit = c.limit;
    SetUp();
    refresh();
    const QString oldVersion = pref("smart_routing_version");
    const QString oldDirect = text(SmartRoutingManager::kDirectFile);
    const QString oldProxy = text(SmartRoutingManager::kProxyFile);
    // The fault is added only after a good first refresh, so there is a cached baseline to keep.
    if (!c.fault.is_null()) {
      json fault = c.fault;
      if (!fault.contains("path")) fault["path"] = "/tables/chnroutes2.txt";
      sim.addFault(fault);
    }
    json p = c.patch;
    p["version"] = "v-next";
    patch(p);
    // A new version plus a full interval makes this refresh download every table part again.
    clock += 3'600'000;
    refresh();
    const QString failure =
        QStringLiteral("Smart routing update failed; keeping cached rules error=");
    if (c.error.empty()) {
      EXPECT_EQ(pref("smart_routing_version"), QStringLiteral("v-next"));
      EXPECT_FALSE(log().contains(failure));
      EXPECT_TRUE(manager->tableUsable(QString::fromLatin1(SmartRoutingManager::kDirectFile)));
    } else {
      EXPECT_EQ(pref("smart_routing_version"), oldVersion);
      EXPECT_EQ(text(SmartRoutingManager::kDirectFile), oldDirect);
      EXPECT_EQ(text(SmartRoutingManager::kProxyFile), oldProxy);
      // The "cut short" case checks only the message prefix, since its error text is not fixed.
      EXPECT_TRUE(
          log().contains(failure + QString::fromStdString(c.error == "error=" ? "" : c.error)))
          << log().right(600).toStdString();
      // The configuration itself was applied; the next refresh tries the tables again.
      EXPECT_EQ(prefInt("smart_routing_last_fetch_ms"), clock);
    }
    // Cleared so the next case starts its first refresh without this case's fault.
    sim.clearFaults();
  }
}

// Switching to global or direct deletes both table files and leaves an empty bypass file. Since no
// tables are needed, a refresh 1 s later fetches nothing.
TEST_F(SmartRefresh, GlobalAndDirectDropTheTablesAndSkipLaterFetches) {
  for (const char* mode : {"global", "direct"}) {
    SCOPED_TRACE(mode);
    SetUp();
    refresh();
    ASSERT_TRUE(QFileInfo::exists(file(SmartRoutingManager::kDirectFile)));
    patch({{"mode", mode}, {"version", "v-mode"}});
    clock += 3'600'000;
    refresh();
    EXPECT_FALSE(QFileInfo::exists(file(SmartRoutingManager::kDirectFile)));
    EXPECT_FALSE(QFileInfo::exists(file(SmartRoutingManager::kProxyFile)));
    EXPECT_TRUE(QFileInfo::exists(file(SmartRoutingManager::kBypassFile)));
    EXPECT_EQ(QFileInfo(file(SmartRoutingManager::kBypassFile)).size(), 0);
    EXPECT_EQ(pref("smart_routing_mode"), QString::fromLatin1(mode));
    EXPECT_EQ(pref("smart_routing_version"), QStringLiteral("v-mode"));
    sim.clearLogs();
    clock += 1000;
    refresh();
    EXPECT_EQ(requestsTo(kConfigPath), 0);
  }
}

TEST_F(SmartRefresh, BypassDomainFailuresKeepTheCachedRoutes) {
  refresh();
  const QString cached = text(SmartRoutingManager::kBypassFile);
  ASSERT_FALSE(cached.isEmpty());
  const QString warning =
      QStringLiteral("Smart routing bypass-domain resolution failed; keeping cached routes error=");

  // Lookups that all fail give no address: the old routes stay, no warning.
  options.resolve = [](QString, std::chrono::milliseconds) -> QCoro::Task<QList<QHostAddress>> {
    throw std::runtime_error("Host not found");
    co_return QList<QHostAddress>{};
  };
  make();
  patch({{"version", "v-a"}});
  clock += 3'600'000;
  refresh();
  EXPECT_EQ(text(SmartRoutingManager::kBypassFile), cached);
  EXPECT_FALSE(log().contains(warning));

  // The whole set of lookups overruns its limit.
  options.resolve = slowResolver(2s);
  // Each lookup takes 2 s against a 200 ms limit for all lookups together, which is reported as a
  // warning while the cached file stays.
  options.bypassLimit = 200ms;
  make();
  patch({{"version", "v-b"}});
  clock += 3'600'000;
  refresh();
  EXPECT_EQ(text(SmartRoutingManager::kBypassFile), cached);
  EXPECT_TRUE(
      log().contains(warning + QStringLiteral("bypass-domain lookups did not end within 200 ms")));

  // No domains any more: the file is emptied.
  patch({{"bypass", {{"domains", json::array()}}}});
  clock += 3'600'000;
  refresh();
  EXPECT_TRUE(QFileInfo::exists(file(SmartRoutingManager::kBypassFile)));
  EXPECT_EQ(text(SmartRoutingManager::kBypassFile), QString());
}

// A 503 throws ApiException, and a success envelope whose data is an array throws runtime_error.
// Neither changes the stored version or the kStart fetch time.
TEST_F(SmartRefresh, AFailedConfigurationRequestIsThrownAndChangesNothing) {
  refresh();
  const QString version = pref("smart_routing_version");
  sim.addFault({{"path", kConfigPath}, {"status", 503}});
  clock += 3'600'000;
  EXPECT_THROW(refresh(), ApiException);
  sim.clearFaults();
  sim.addFault(
      {{"path", kConfigPath}, {"envelope", {{"code", 200}, {"msg", "ok"}, {"data", {1, 2}}}}});
  EXPECT_THROW(refresh(), std::runtime_error);
  EXPECT_EQ(pref("smart_routing_version"), version);
  EXPECT_EQ(prefInt("smart_routing_last_fetch_ms"), kStart);
}

}  // namespace
}  // namespace smart_test
