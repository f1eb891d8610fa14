// NodeCatalog against the simulator: groups, the selection rules, the user's
// choice with its prefetch, and the server's choice of line.
#include "connection/node_catalog.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "client_rig.h"
#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/preferences.h"
#include "session/notice_text.h"
#include "testkit.h"

using namespace tavrix::client;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Records what the catalogue asks of the VPN controller.
class RecordingConnection : public ConnectionControl {
 public:
  // Busy while the catalogue under test reports a switch, or while the test sets transition. The
  // catalogue's own switch therefore counts as busy. catalog must be set by watch() before this
  // runs.
  bool isBusy() const override { return catalog->switching() || transition; }
  bool isActive() const override { return active; }
  // Records the call and drops active; no real tunnel is behind it.
  QCoro::Task<> disconnect() override {
    calls << QStringLiteral("disconnect");
    active = false;
    co_return;
  }
  // Records "connect <id>" and marks the connection active. Tests compare calls with the exact
  // sequence the catalogue drove.
  QCoro::Task<> connect(Node node) override {
    calls << QStringLiteral("connect %1").arg(node.id);
    active = true;
    co_return;
  }

  bool active = false;
  bool transition = false;
  QStringList calls;
  const NodeCatalog* catalog = nullptr;
};

json nodeJson(qint64 id, qint64 level) {
  return {{"id", id}, {"name", "线路 " + std::to_string(id)}, {"level", level}};
}

// Wraps data in the API's success envelope for one path. Passed to addFault, it replaces the
// simulator's answer on that path.
json envelope(const std::string& path, const json& data) {
  return {{"path", path}, {"envelope", {{"code", 200}, {"msg", "success"}, {"data", data}}}};
}

class NodeCatalogTest : public ::testing::Test {
 protected:
  // Each test starts from a reset simulator and logs into its own temporary directory, so log()
  // reads only this test's lines. It signs in as a guest and builds its own catalogue over the
  // rig's API client and preferences.
  void SetUp() override {
    sim.reset();
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
    client = std::make_unique<tavrix::test::ClientRig>(
        tavrix::test::ClientRig::simOptions(dir.path() + QStringLiteral("/Tavrix/Tavrix加速器")));
    client->signInGuest(QStringLiteral("catalog-test-device"));
    prefs = &client->prefs();
    api = &client->api();
    catalog = std::make_unique<NodeCatalog>(*api, *prefs);
    watch();
  }

  // Wires the current catalogue to the recording connection and the test's counters.
  void watch() {
    // isBusy reads catalog, so the recording connection must point at the current catalogue. Tests
    // that replace catalog call watch() again.
    connection->catalog = catalog.get();
    catalog->setConnection(connection.get());
    // Only the latest notice's text is kept; tests check the last message shown.
    QObject::connect(catalog.get(), &NodeCatalog::notice,
                     [this](const ConnectionNotice& n) { status = connectionNoticeText(n); });
    // Counts prefetches that ended, whether they succeeded or failed; choose() waits on this
    // counter.
    QObject::connect(catalog.get(), &NodeCatalog::prefetchFinished, [this] { ++finished; });
  }

  // With an id, stores it as the saved selection; otherwise removes the stored key, so no saved
  // line exists. Then it reloads and clears the simulator's logs, so paths() sees only what
  // follows.
  void load(std::optional<qint64> saved = std::nullopt) {
    if (saved) {
      testkit::run(prefs->setSelectedNodeId(*saved));
    } else {
      testkit::run(prefs->remove(QStringLiteral("selected_node_id")));
    }
    testkit::run(catalog->reloadNodes());
    sim.clearLogs();
  }

  // Returns 0 when nothing is selected.
  qint64 selectedId() const { return catalog->selected() ? catalog->selected()->id : 0; }
  // Returns -1 when nothing is stored.
  qint64 storedId() { return testkit::run(prefs->selectedNodeId()).value_or(-1); }
  QString log() const { return testkit::readTextFile(AppLogger::logFilePath()); }

  // Selects and waits for the background fetch to end.
  bool choose(qint64 id) {
    // An id missing from the list is passed as a bare Node carrying only that id, so selectNode
    // decides whether to refuse it. Only an accepted choice starts a prefetch, so only then is
    // there a finish to wait for, up to 10 s.
    const int before = finished;
    const bool accepted = catalog->selectNode(catalog->find(id).value_or(Node{id, {}, 0, {}, {}}));
    if (accepted) {
      EXPECT_TRUE(tavrix::test::PumpUntil([&] { return finished > before; }, 10000));
    }
    return accepted;
  }

  // Node request paths in log order, with the 17-character "/api/server/node/" prefix cut off. For
  // example, "/api/server/node/configByLoad" becomes "configByLoad".
  QStringList paths() {
    QStringList out;
    for (const json& r : sim.requests()) {
      const QString p = QString::fromStdString(r["path"].get<std::string>());
      if (p.startsWith(QStringLiteral("/api/server/node/"))) out << p.mid(17);
    }
    return out;
  }

  QTemporaryDir dir;
  testkit::Sim& sim = testkit::Sim::get();
  // A signed-in client; the catalogue under test is one of the test's own
  // over its API client and preferences, with the recording connection.
  std::unique_ptr<tavrix::test::ClientRig> client;
  Preferences* prefs = nullptr;
  ApiClient* api = nullptr;
  std::unique_ptr<NodeCatalog> catalog;
  // Created once per test; watch() rewires it to each new catalogue.
  std::unique_ptr<RecordingConnection> connection = std::make_unique<RecordingConnection>();
  QString status;
  int finished = 0;
};

TEST_F(NodeCatalogTest, GroupsComeFromRegionsElseLevelsWithoutAdvancedLines) {
  struct Case {
    std::string name;
    json faults;
    QString wantGroups;  // titles, or "<error>"
    QString wantPaths;
    QString wantLog;
  };
  // The region answer gives the groups. An empty or failed region list falls back to levels. If
  // both fail, reloadNodes throws ApiException, recorded as "<error>", and no default is
  // requested.
  const std::vector<Case> cases = {
      {"regions",
       json::array(),
       QStringLiteral("香港 日本 美国 新加坡"),
       QStringLiteral("region default"),
       {}},
      {"no region",
       json::array({envelope("/api/server/node/region", {{"regions", json::array()}})}),
       QStringLiteral("普通线路"),
       QStringLiteral("region level default"),
       {}},
      {"region fails",
       json::array({{{"path", "/api/server/node/region"}, {"status", 500}, {"body", "down"}}}),
       QStringLiteral("普通线路"), QStringLiteral("region level default"),
       QStringLiteral("[WARN] node region fetch failed, falling back to level: ")},
      {"both fail",
       json::array({{{"path", "/api/server/node/region"}, {"status", 500}, {"body", "down"}},
                    {{"path", "/api/server/node/level"}, {"code", 500}, {"msg", "节点服务繁忙"}}}),
       QStringLiteral("<error>"),
       QStringLiteral("region level"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults and logs are cleared per case, so an earlier case's faults do not carry over and
    // paths() holds only this reload.
    sim.clearFaults();
    sim.clearLogs();
    sim.addFault(c.faults);
    // A new catalogue per case, so its groups come only from this reload. The fixture's catalogue
    // stays unloaded, as checked after the loop.
    NodeCatalog fresh(*api, *prefs);
    QString titles;
    try {
      testkit::run(fresh.reloadNodes());
      // Group titles are joined with single spaces, in list order.
      for (const NodeGroup& g : fresh.groups()) titles += (titles.isEmpty() ? "" : " ") + g.title;
    } catch (const ApiException& e) {
      titles = QStringLiteral("<error>");
    }
    EXPECT_EQ(titles, c.wantGroups);
    EXPECT_EQ(paths().join(' ').replace(QStringLiteral("/"), QString()), c.wantPaths);
    // An empty wantLog skips the log check.
    EXPECT_TRUE(c.wantLog.isEmpty() || log().contains(c.wantLog)) << log().toStdString();
    // The advanced lines 103 and 202 are never offered.
    EXPECT_FALSE(fresh.find(103) || fresh.find(202));
  }
  // The fixture's catalogue was never loaded, so it holds no nodes.
  EXPECT_EQ(catalog->nodes().size(), 0);  // untouched until loaded
}

TEST_F(NodeCatalogTest, SelectionIsSavedElseServerDefaultElseFirst) {
  struct Case {
    std::string name;
    std::optional<qint64> saved;
    json defaultNode;  // null: the default request fails
    qint64 want;
  };
  // A saved id of -1 counts as none. A saved line absent from the list or advanced falls to the
  // first line, 101, even when the server names a default. An advanced default also falls to the
  // first line, while a default outside the list (555) is still taken.
  const std::vector<Case> cases = {
      {"server default", std::nullopt, nodeJson(301, 0), 301},
      {"-1 means none", -1, nodeJson(301, 0), 301},
      {"saved line", 201, nodeJson(301, 0), 201},
      {"saved line gone: first, default ignored", 999, nodeJson(301, 0), 101},
      {"saved advanced line: first", 103, nodeJson(301, 0), 101},
      {"advanced default: first", std::nullopt, nodeJson(202, 1), 101},
      {"default outside the list", std::nullopt, nodeJson(555, 0), 555},
      {"default fails: first", std::nullopt, nullptr, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.clearFaults();
    // A null defaultNode makes the default request fail with 502; otherwise the server's default
    // is replaced by the case's node.
    sim.addFault(c.defaultNode.is_null()
                     ? json{{"path", "/api/server/node/default"}, {"status", 502}, {"body", ""}}
                     : envelope("/api/server/node/default", {{"default_node", c.defaultNode}}));
    load(c.saved);
    EXPECT_EQ(selectedId(), c.want);
  }
  // Only the last case fails the default request, so this warning comes from it.
  EXPECT_TRUE(log().contains(QStringLiteral("[WARN] default node fetch failed error=")))
      << log().toStdString();
}

TEST_F(NodeCatalogTest, ChoiceWhileDisconnectedIsStoredAndItsConfigUsedOnce) {
  // Starts on 101, so choosing 201 is a change of line.
  load(101);
  ASSERT_TRUE(choose(201));
  EXPECT_EQ(status, QStringLiteral("已选择 日本 01"));
  EXPECT_EQ(storedId(), 201);
  // chosenByUser marks a selection the user made. prefetchedNodeId is the line whose configuration
  // was fetched in the background.
  EXPECT_TRUE(catalog->chosenByUser());
  EXPECT_EQ(catalog->prefetchedNodeId(), 201);
  EXPECT_TRUE(connection->calls.isEmpty());

  // The first connect configuration for 201 comes from the prefetch. No new request is made, so
  // the log still holds only the one "config".
  const NodeConfig first = testkit::run(catalog->fetchConnectConfig(201));
  EXPECT_EQ(first.node_id, 201);
  EXPECT_EQ(paths(), QStringList{QStringLiteral("config")});  // the prefetch only
  // Used once; afterwards a plain request, and never a load-balanced one after a choice.
  testkit::run(catalog->fetchConnectConfig(201));
  // The prefetch is used up. The second fetch requests "config" again, never configByLoad, because
  // the user chose the line.
  EXPECT_EQ(paths(), (QStringList{QStringLiteral("config"), QStringLiteral("config")}));
}

TEST_F(NodeCatalogTest, ChoiceWhileConnectedMovesTheConnectionAndHoldsOthersOff) {
  load(101);
  // With a connection active, selectNode moves it: disconnect, then connect on the new line.
  connection->active = true;
  // Delays the first config request by 300 ms, so the switch is still running when the second
  // selection arrives.
  sim.addFault({{"path", "/api/server/node/config"}, {"delay_ms", 300}, {"times", 1}});
  ASSERT_TRUE(catalog->selectNode(*catalog->find(301)));
  EXPECT_TRUE(catalog->switching());
  // Refused while switching, and the notice tells the user to wait.
  EXPECT_FALSE(catalog->selectNode(*catalog->find(201)));
  EXPECT_EQ(status, QStringLiteral("正在切换线路，请稍候"));
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return finished > 0; }, 10000));
  // Disconnect comes before connect; the new line ends up both selected and stored.
  EXPECT_EQ(connection->calls,
            (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect 301")}));
  EXPECT_FALSE(catalog->switching());
  EXPECT_EQ(selectedId(), 301);
  EXPECT_EQ(storedId(), 301);

  // Stands for the controller's own connect or disconnect in progress. isBusy turns true and
  // selection is refused with the same notice.
  connection->transition = true;
  EXPECT_FALSE(catalog->selectNode(*catalog->find(401)));
  EXPECT_EQ(status, QStringLiteral("正在切换线路，请稍候"));
  connection->transition = false;
  // A level-1 line is refused as advanced even when nothing is busy, and the selection stays on
  // 301.
  EXPECT_FALSE(catalog->selectNode(Node{103, QStringLiteral("香港 VIP"), 1, {}, {}}));
  EXPECT_EQ(status, QStringLiteral("暂不支持高级节点"));
  EXPECT_EQ(selectedId(), 301);
}

TEST_F(NodeCatalogTest, FailedPrefetchKeepsAChoiceOnlyWhenNothingRuns) {
  // A sing-box subscription with body "!!". The expected log shows the catalogue reports it as an
  // empty node config.
  const json emptySingBox =
      envelope("/api/server/node/config",
               {{"protocol_type", "v2ray_subscribe"}, {"subscribe", {{"body_base64", "!!"}}}});
  struct Case {
    std::string name;
    bool active;
    json fault;
    qint64 wantSelected;
    qint64 wantStored;
    QString wantStatus;
    QString wantLog;
  };
  // While disconnected, the choice stays selected and stored despite the failed prefetch. While
  // connected, the selection stays on 101, nothing is disconnected, and the choice is not marked
  // as the user's.
  const std::vector<Case> cases = {
      {"disconnected, request fails",
       false,
       {{"path", "/api/server/node/config"}, {"status", 500}, {"body", "x"}},
       201,
       201,
       QStringLiteral("已选择 日本 01"),
       QStringLiteral("Node config prefetch failed node=201 error=")},
      {"disconnected, empty configuration", false, emptySingBox, 201, 201,
       QStringLiteral("已选择 日本 01"),
       QStringLiteral("Node config prefetch failed node=201 error=empty node config")},
      {"connected, request fails",
       true,
       {{"path", "/api/server/node/config"}, {"code", 500}, {"msg", "忙"}},
       101,
       101,
       QStringLiteral("节点配置加载失败，保持当前线路"),
       QStringLiteral("Node config prefetch failed node=201 error=忙")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new catalogue per case, so prefetch state and chosenByUser from earlier cases do not carry
    // over; watch() rewires it.
    catalog = std::make_unique<NodeCatalog>(*api, *prefs);
    watch();
    sim.clearFaults();
    load(101);
    sim.addFault(c.fault);
    connection->active = c.active;
    connection->calls.clear();
    ASSERT_TRUE(choose(201));
    EXPECT_EQ(selectedId(), c.wantSelected);
    EXPECT_EQ(storedId(), c.wantStored);
    EXPECT_EQ(status, c.wantStatus);
    EXPECT_TRUE(log().contains(c.wantLog)) << log().toStdString();
    EXPECT_EQ(catalog->chosenByUser(), !c.active);
    EXPECT_FALSE(catalog->switching());
    EXPECT_TRUE(connection->calls.isEmpty());
    // A failed prefetch caches nothing, so a later connect fetches again.
    EXPECT_EQ(catalog->prefetchedNodeId(), std::nullopt);
  }
}

// The simulator's lists name each line's engine: 102, 202 and 301 are
// sing-box lines. With sing-box missing, a choice made for the user (the
// server's default, the first line, the load-balanced pick) goes to a line
// that can run; a line the user chose stays theirs.
TEST_F(NodeCatalogTest, AutomaticChoiceSkipsLinesWhoseEngineIsMissing) {
  const QList<VpnEngine> openVpnOnly{VpnEngine::openVpn};
  const json singBoxOnly =
      envelope("/api/server/node/region",
               {{"node_list", json::array({{{"type", 3},
                                            {"title", "美国"},
                                            {"list", json::array({
                                                         {{"id", 301},
                                                          {"name", "美国 01"},
                                                          {"level", 0},
                                                          {"protocol_type", "v2ray_subscribe"}},
                                                         {{"id", 302},
                                                          {"name", "美国 02"},
                                                          {"level", 0},
                                                          {"protocol_type", "v2ray_subscribe"}},
                                                     })}}})}});
  struct Case {
    std::string name;
    std::optional<qint64> saved;
    qint64 defaultId;
    json list;  // a fault for the node list, or null
    qint64 want;
  };
  const std::vector<Case> cases = {
      {"sing-box default: first OpenVPN line", std::nullopt, 301, nullptr, 101},
      {"OpenVPN default taken", std::nullopt, 201, nullptr, 201},
      {"saved line gone, first line is sing-box: next OpenVPN line", 999, 201,
       envelope("/api/server/node/level",
                json::array({{{"type", 0},
                              {"name", "普通线路"},
                              {"nodes", json::array({{{"id", 102},
                                                      {"name", "香港 02"},
                                                      {"protocol_type", "v2ray_subscribe"}},
                                                     {{"id", 201}, {"name", "日本 01"}}})}}})),
       201},
      {"the user's saved sing-box line stays", 301, 201, nullptr, 301},
      {"no OpenVPN line: the default stays", std::nullopt, 302, singBoxOnly, 302},
  };
  // Set once before the loop; each load applies it to choices made for the user.
  catalog->setInstalledEngines(openVpnOnly);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.clearFaults();
    sim.addFault(
        envelope("/api/server/node/default", {{"default_node", nodeJson(c.defaultId, 0)}}));
    if (!c.list.is_null()) {
      // To make the level list count, the region request is failed, so the catalogue falls back to
      // levels.
      if (c.list["path"] == "/api/server/node/level")
        sim.addFault({{"path", "/api/server/node/region"}, {"status", 502}, {"body", ""}});
      sim.addFault(c.list);
    }
    load(c.saved);
    EXPECT_EQ(selectedId(), c.want);
  }
  sim.clearFaults();

  // The engines are learnt after the lines: the choice made for the user
  // moves, once, and a line the user picked is never moved.
  catalog->setInstalledEngines({VpnEngine::openVpn, VpnEngine::singBox});
  sim.addFault(envelope("/api/server/node/default", {{"default_node", nodeJson(301, 0)}}));
  load();
  ASSERT_EQ(selectedId(), 301);
  EXPECT_FALSE(catalog->missingEngine(*catalog->find(301)));
  // Losing sing-box moves the automatic choice from 301 to the first OpenVPN line, 101.
  // missingEngine then names the engine that is absent.
  catalog->setInstalledEngines(openVpnOnly);
  EXPECT_EQ(selectedId(), 101);
  EXPECT_EQ(catalog->missingEngine(*catalog->find(301)), VpnEngine::singBox);
  EXPECT_FALSE(catalog->missingEngine(*catalog->find(101)));
  catalog->setInstalledEngines({VpnEngine::singBox});
  EXPECT_EQ(catalog->missingEngine(*catalog->find(101)), VpnEngine::openVpn);
  // With only sing-box installed, 101 cannot run, and the selection returns to the default, 301.
  EXPECT_EQ(selectedId(), 301);  // the server's default can run again
  catalog->setInstalledEngines({VpnEngine::openVpn, VpnEngine::singBox});
  // Once the user picks 301, losing sing-box again leaves it selected.
  ASSERT_TRUE(choose(301));
  catalog->setInstalledEngines(openVpnOnly);
  EXPECT_EQ(selectedId(), 301);

  // The load-balanced pick of a sing-box line is not taken: the line asked
  // for is fetched plainly.
  sim.clearFaults();
  catalog = std::make_unique<NodeCatalog>(*api, *prefs);
  watch();
  catalog->setInstalledEngines(openVpnOnly);
  load(101);
  // For 101 the simulator's load-balanced pick is a sing-box line. The pick is refused, and a
  // plain "config" request for 101 follows.
  const NodeConfig config = testkit::run(catalog->fetchConnectConfig(101));
  EXPECT_EQ(paths(), (QStringList{QStringLiteral("configByLoad"), QStringLiteral("config")}));
  EXPECT_FALSE(config.isSingBox());
  EXPECT_EQ(selectedId(), 101);
  EXPECT_TRUE(log().contains(
      QStringLiteral("configByLoad picked a line whose engine is missing for node=101")));
}

// A list that names no engine: the engine of a line is learnt from its
// fetched configuration and marks it from then on.
TEST_F(NodeCatalogTest, AFetchedConfigurationTellsTheEngineOfALine) {
  // The list names no protocol, so both lines look runnable until a fetched configuration says
  // otherwise.
  sim.addFault(
      envelope("/api/server/node/region",
               {{"node_list",
                 json::array({{{"type", 1},
                               {"title", "香港"},
                               {"list", json::array({nodeJson(101, 0), nodeJson(102, 0)})}}})}}));
  catalog->setInstalledEngines({VpnEngine::openVpn});
  load(101);
  EXPECT_FALSE(catalog->missingEngine(*catalog->find(102)));
  // Choosing 102 prefetches its configuration. It turns out to be sing-box, so 102 is marked
  // missing that engine from then on.
  ASSERT_TRUE(choose(102));
  EXPECT_EQ(catalog->missingEngine(*catalog->find(102)), VpnEngine::singBox);
  EXPECT_FALSE(catalog->missingEngine(*catalog->find(101)));
}

TEST_F(NodeCatalogTest, FirstConnectAfterStartAppliesTheServersChoice) {
  load(101);
  const NodeConfig config = testkit::run(catalog->fetchConnectConfig(101));
  EXPECT_EQ(paths(), QStringList{QStringLiteral("configByLoad")});
  json body;
  for (const json& r : sim.requests()) {
    if (r["path"] == "/api/server/node/configByLoad")
      body = json::parse(r["body"].get<std::string>());
  }
  EXPECT_EQ(body, (json{{"current_node_id", 101},
                        {"client_type", "pc"},
                        {"exclude_current", true},
                        {"same_level", true},
                        {"same_connection_type", false}}));
  // A switched answer moves the selection to 102 and stores it. resolveConnectNode then returns
  // the line the configuration belongs to.
  EXPECT_TRUE(config.switched);
  EXPECT_EQ(selectedId(), 102);
  EXPECT_EQ(storedId(), 102);
  EXPECT_EQ(catalog->resolveConnectNode(*catalog->find(101), config).id, 102);
}

TEST_F(NodeCatalogTest, BalancedConfigFallsBackToThePlainOne) {
  const json advancedChoice =
      envelope("/api/server/node/configByLoad", {{"protocol_type", "openvpn"},
                                                 {"config", "client\n"},
                                                 {"selected_node_id", 103},
                                                 {"switched", true}});
  // A configuration of only whitespace counts as empty.
  const json empty =
      envelope("/api/server/node/configByLoad", {{"protocol_type", "openvpn"}, {"config", " "}});
  struct Case {
    std::string name;
    json fault;
    QString wantPaths;
    QString wantLog;
  };
  const std::vector<Case> cases = {
      {"fails",
       {{"path", "/api/server/node/configByLoad"}, {"code", 404}, {"msg", "没有可切换的线路"}},
       QStringLiteral("configByLoad config"),
       QStringLiteral("configByLoad failed for node=101 error=没有可切换的线路")},
      {"empty", empty, QStringLiteral("configByLoad config"),
       QStringLiteral("configByLoad returned empty config for node=101")},
      {"advanced line chosen", advancedChoice, QStringLiteral("configByLoad"), {}},
  };
  // A failed or empty balanced answer falls back to a plain "config" request and is logged. In
  // every case the selection stays on 101.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.clearFaults();
    load(101);
    sim.addFault(c.fault);
    const NodeConfig config = testkit::run(catalog->fetchConnectConfig(101));
    EXPECT_EQ(paths().join(' '), c.wantPaths);
    EXPECT_TRUE(c.wantLog.isEmpty() || log().contains(c.wantLog)) << log().toStdString();
    EXPECT_EQ(selectedId(), 101);
    EXPECT_EQ(catalog->resolveConnectNode(*catalog->find(101), config).id, 101);
  }
}

}  // namespace
