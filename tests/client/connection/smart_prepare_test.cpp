// What a connect attempt gets from smart routing against the simulator: the
// OpenVPN profile and the sing-box document in every mode, their fallbacks,
// the control-plane host routes, and the table files.
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "connection/singbox_config_builder.h"
#include "connection/singbox_routes.h"
#include "connection/smart_routing_files.h"
#include "connection/subscription.h"
#include "routing/cidr.h"
#include "routing/openvpn_profile.h"
#include "smart_fixture.h"

namespace smart_test {
namespace {

// A minimal OpenVPN profile holding the lines that prepared output must drop: the pushed DNS
// option and block-outside-dns are checked for absence in every mode, while redirect-gateway stays
// only where the mode writes it.
const QString kProfile = QStringLiteral(
    "client\ndev tun\nremote vpn.test 1194\nredirect-gateway def1 bypass-dhcp\nblock-outside-dns\n"
    "dhcp-option DNS 10.8.0.1\nauth-user-pass\n");
const Lines kControl = {"127.0.0.1/32"};

// Takes `a` by value, so the caller's list is untouched and the copy is extended and returned,
// e.g. {"a"} and {"b"} give {"a","b"}.
Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using SmartPrepare = SmartRoutingFixture;

// Mode and action strings go to the simulator as served; the want fields are how the manager must
// read them. The last case shows an unknown mode read as smart and an upper-case action still read
// as direct.
TEST_F(SmartPrepare, OpenVpnProfileFollowsEveryModeAndAction) {
  struct Case {
    const char* mode;
    const char* action;
    RoutingMode wantMode;
    DefaultAction wantAction;
    bool routes;       // table routes in the profile
    const char* tail;  // a line the mode writes
  };
  const std::vector<Case> cases = {
      {"global", "proxy", RoutingMode::global, DefaultAction::proxy, false,
       "redirect-gateway def1 bypass-dhcp"},
      {"direct", "proxy", RoutingMode::direct, DefaultAction::proxy, false, "route-nopull"},
      {"rule", "direct", RoutingMode::rule, DefaultAction::direct, true, "route-nopull"},
      {"smart", "proxy", RoutingMode::smart, DefaultAction::proxy, true,
       "redirect-gateway def1 bypass-dhcp"},
      {"SOMETHING", "DIRECT", RoutingMode::smart, DefaultAction::direct, true, "route-nopull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Called again per case so each one gets a fresh directory, simulator and manager, and no
    // tables from an earlier case are on disk.
    SetUp();
    patch({{"mode", c.mode}, {"default_action", c.action}});
    const QString prepared = testkit::run(manager->prepareOpenVpn(kProfile), 30000);

    // The expected profile is rebuilt from the tables this prepare left on disk, so the comparison
    // does not depend on the simulator's table contents.
    const Lines direct = manager->readTable(QString::fromLatin1(SmartRoutingManager::kDirectFile));
    const Lines proxy = manager->readTable(QString::fromLatin1(SmartRoutingManager::kProxyFile));
    const Lines bypass = manager->readTable(QString::fromLatin1(SmartRoutingManager::kBypassFile));
    // Only rule and smart modes keep a direct table; global and direct leave none.
    EXPECT_EQ(direct.empty(), !c.routes);
    // Direct and bypass routes are merged and aggregated into one set, and proxy routes stay
    // separate, so a mismatch here means prepareOpenVpn fed the builder different inputs.
    const OpenVpnRouting routing{c.wantMode, c.wantAction, aggregate(concat(direct, bypass)), proxy,
                                 kControl};
    EXPECT_EQ(prepared.toStdString(),
              OpenVpnProfileBuilder::routedProfile(kProfile.toStdString(), routing));
    EXPECT_TRUE(prepared.split(QLatin1Char('\n')).contains(QString::fromLatin1(c.tail)));
    EXPECT_TRUE(prepared.contains(QStringLiteral("\nroute 127.0.0.1 255.255.255.255 net_gateway")));
    EXPECT_FALSE(prepared.contains(QStringLiteral("dhcp-option DNS 10.8.0.1")));
    EXPECT_FALSE(prepared.contains(QStringLiteral("\nblock-outside-dns")));
    EXPECT_EQ(prepared.contains(QStringLiteral("\nroute 1.1.8.0 255.255.255.0 net_gateway")),
              c.routes);
    EXPECT_EQ(prepared.contains(QStringLiteral("\nroute-ipv6 2001:4860:4860::/48")), c.routes);
    EXPECT_TRUE(log().contains(
        QStringLiteral(
            "Smart routing prepared mode=%1 default=%2 direct=%3 bypassDomains=%4 proxy=%5")
            .arg(QString::fromUtf8(routingModeName(c.wantMode)),
                 QString::fromUtf8(defaultActionName(c.wantAction)))
            .arg(direct.size())
            .arg(bypass.size())
            .arg(proxy.size())))
        << log().right(400).toStdString();
  }
}

// With the configuration request failing, there are no tables, and the profile keeps only the
// control-plane route on the net gateway.
TEST_F(SmartPrepare, OpenVpnFallsBackToTheGuardAndControlPlaneRoutes) {
  sim.addFault({{"path", kConfigPath}, {"status", 500}});
  const QString prepared = testkit::run(manager->prepareOpenVpn(kProfile), 30000);
  EXPECT_EQ(prepared.toStdString(),
            OpenVpnProfileBuilder::unroutedProfile(kProfile.toStdString(), kControl));
  EXPECT_TRUE(
      log().contains(QStringLiteral("Smart routing skipped error=网络请求失败 500 stack=")));

  // Cached tables are not used once the refresh fails: the attempt falls back.
  sim.clearFaults();
  testkit::run(manager->prepareOpenVpn(kProfile), 30000);
  sim.addFault({{"path", kConfigPath}, {"status", 500}});
  // Moving the clock by 3'600'000 ms reaches the default 3600 s interval, so this third call must
  // fetch again, hits the fault, and falls back even though tables are on disk.
  clock += 3'600'000;
  EXPECT_EQ(testkit::run(manager->prepareOpenVpn(kProfile), 30000).toStdString(),
            OpenVpnProfileBuilder::unroutedProfile(kProfile.toStdString(), kControl));
}

TEST_F(SmartPrepare, SingBoxDocumentFollowsTheModeAndFallsBack) {
  const SingBoxConfigBuilder builder(ConnectivityCheckHosts{"check-a.test", "check-b.test"});
  const QString document =
      QString::fromStdString(builder.build(encodeBase64("vless://id@edge.test:443")));
  // The builder's own final outbound, whatever its tag; cases that end at the proxy compare
  // against it.
  const std::string target = nlohmann::json::parse(document.toStdString())["route"]["final"];
  const auto routeOf = [](const QString& doc) {
    return nlohmann::json::parse(doc.toStdString())["route"];
  };

  struct Case {
    const char* mode;
    const char* action;
    std::string final;
    bool tables;
  };
  // Global and smart end at the proxy whatever the action, and direct mode ends at "direct" even
  // with a proxy action.
  const std::vector<Case> cases = {
      {"global", "direct", target, false},
      {"direct", "proxy", "direct", false},
      {"smart", "proxy", target, true},
      {"rule", "direct", "direct", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetUp();
    patch({{"mode", c.mode}, {"default_action", c.action}});
    const nlohmann::json route = routeOf(testkit::run(manager->prepareSingBox(document), 30000));
    EXPECT_EQ(route["final"], c.final);
    const nlohmann::json& rules = route["rules"];
    // The test fixes rule positions: the third rule carries the control-plane host as a domain,
    // and the fourth holds the direct CIDRs, which always include the control-plane route.
    EXPECT_EQ(rules[2]["domain"], nlohmann::json::array({"127.0.0.1"}));
    const Lines direct = rules[3]["ip_cidr"].get<Lines>();
    EXPECT_NE(std::find(direct.begin(), direct.end(), "127.0.0.1/32"), direct.end());
    EXPECT_EQ(std::find(direct.begin(), direct.end(), "1.1.8.0/24") != direct.end(), c.tables);
    // The last rule sends the proxy table's CIDRs to the proxy outbound, and it is present only
    // when tables are used.
    EXPECT_EQ(rules.back().contains("ip_cidr") && rules.back()["outbound"] == target, c.tables);
  }

  // Smart mode whose tables cannot be had: control-plane rules, proxy as "final".
  SetUp();
  // The served mode stays smart, so only the action changes to direct.
  patch({{"default_action", "direct"}});
  // When every table download fails, smart mode still ends at the proxy even though the action
  // says direct.
  sim.addFault({{"path", "/tables/*"}, {"status", 404}});
  nlohmann::json route = routeOf(testkit::run(manager->prepareSingBox(document), 30000));
  EXPECT_EQ(route["final"], target);

  SetUp();
  patch({{"default_action", "direct"}});
  sim.addFault({{"path", kConfigPath}, {"status", 500}});
  const QString fallback = testkit::run(manager->prepareSingBox(document), 30000);
  // The config failure leaves only the control-plane CIDR and the host as a domain.
  EXPECT_EQ(fallback.toStdString(),
            addRoutes(document.toStdString(), kControl, Lines{"127.0.0.1"}, true, Lines{}));
  EXPECT_TRUE(log().contains(
      QStringLiteral("sing-box smart routing fallback error=网络请求失败 500 stack=")));
}

TEST_F(SmartPrepare, ControlPlaneRoutesAreResolvedCachedAndLogged) {
  EXPECT_EQ(manager->controlPlaneHosts(), QStringList{QStringLiteral("127.0.0.1")});
  EXPECT_EQ(testkit::run(manager->controlPlaneRoutes()), kControl);
  EXPECT_EQ(text(SmartRoutingManager::kControlPlaneFile), QStringLiteral("127.0.0.1/32"));
  EXPECT_TRUE(log().contains(
      QStringLiteral("Control-plane bypass prepared domains=1 routes=127.0.0.1/32")));

  // A host that does not resolve: a warning, and the cached routes still count.
  options.serviceHosts = {QStringLiteral("api.unresolvable.test"), QStringLiteral("localhost")};
  options.resolve = [](QString host,
                       std::chrono::milliseconds limit) -> QCoro::Task<QList<QHostAddress>> {
    if (host == QStringLiteral("api.unresolvable.test")) throw std::runtime_error("Host not found");
    co_return co_await lookupHostAddresses(host, limit);
  };
  // A cached file with an older route and a comment line: the comment is dropped, and the cached
  // route is merged with the fresh one even though one lookup fails.
  testkit::writeTextFile(file(SmartRoutingManager::kControlPlaneFile), "203.0.113.7/32\n# old\n");
  make();
  // Configured service hosts come first, then the API host.
  EXPECT_EQ(manager->controlPlaneHosts(),
            QStringList({QStringLiteral("api.unresolvable.test"), QStringLiteral("localhost"),
                         QStringLiteral("127.0.0.1")}));
  const Lines routes = testkit::run(manager->controlPlaneRoutes());
  EXPECT_EQ(routes, (Lines{"127.0.0.1/32", "203.0.113.7/32"}));
  EXPECT_TRUE(log().contains(QStringLiteral(
      "Control-plane bypass DNS failed domain=api.unresolvable.test error=Host not found")));

  // A lookup that overruns its limit counts as a failure.
  options.serviceHosts = {QStringLiteral("localhost")};
  // Each lookup waits 1 s against a 100 ms limit, so it fails with a timeout message naming the
  // limit.
  options.resolve = slowResolver(1s);
  options.lookupLimit = 100ms;
  make();
  EXPECT_EQ(testkit::run(manager->controlPlaneRoutes()), (Lines{"127.0.0.1/32"}));
  EXPECT_TRUE(log().contains(QStringLiteral(
      "Control-plane bypass DNS failed domain=localhost error=DNS lookup timed out after 100 ms")));
}

TEST_F(SmartPrepare, TableFilesAreReadNormalisedAndReplacedWhole) {
  struct Case {
    QByteArray content;  // "<missing>" = no file
    Lines table;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"<missing>", {}, false},
      {"", {}, false},
      {"\n", {}, false},
      {"# comment only\n", {}, false},
      {"10.0.0.0/25 # a\n10.0.0.128/25\n300.1.1.1\n192.168.1.7",
       {"10.0.0.0/24", "192.168.1.7/32"},
       true},
      {"2001:db8::1", {"2001:db8::1/128"}, true},
  };
  const QString name = QStringLiteral("table.txt");
  for (const Case& c : cases) {
    // Removed first so the "<missing>" case really has no file from the previous case.
    QFile::remove(manager->filePath(name));
    if (c.content != "<missing>") writeReplacing(manager->filePath(name), c.content);
    EXPECT_EQ(manager->readTable(name), c.table) << c.content.toStdString();
    EXPECT_EQ(manager->tableUsable(name), c.usable) << c.content.toStdString();
  }
  // A replaced file leaves no temporary file behind.
  writeReplacing(manager->filePath(name), "1.0.0.0/8");
  // Hidden files are listed too, so a leftover dot-named temporary file would fail this.
  EXPECT_EQ(QDir(options.directory).entryList(QDir::Files | QDir::Hidden), QStringList{name});
  EXPECT_EQ(testkit::readTextFile(manager->filePath(name)), QStringLiteral("1.0.0.0/8"));
}

}  // namespace
}  // namespace smart_test
