// The connection end to end, as a user's tap makes it: the client's own
// composition root (no screens) drives the real host bridge, the real service
// (console mode, inside a client network namespace) and real OpenVPN 2.6 to
// an OpenVPN server in a second namespace. The simulator serves profiles that
// point at that server, the connect password it checks and the smart-routing
// configuration with the real address tables. What each routing mode does is
// read from the client namespace's routing table with `ip route get`; traffic
// goes only to the test hosts inside the namespaces.
//
// Needs root, /dev/net/tun, `ip netns` and openvpn; skipped otherwise.
#include <gtest/gtest.h>
#include <signal.h>

#include <QRegularExpression>
#include <functional>
#include <memory>
#include <string>

#include "app/app_context.h"
#include "e2e_world.h"
#include "testkit.h"

using namespace tavrix::client;
using e2e::World;

namespace {

// An address in no table (documentation range), one from the direct table
// (chnroutes2: 1.2.4.0/24), one of the bypass addresses, one from the proxy
// table, and the control-plane host's address the test resolver hands out.
constexpr char kNoTable[] = "203.0.113.5";
constexpr char kDirect[] = "1.2.4.8";
constexpr char kBypass[] = "114.114.114.114";
constexpr char kProxy[] = "8.8.8.8";
constexpr char kProxyV6[] = "2001:4860:4860::/48";
constexpr const char* kControl = e2e::kControlAddress;

class ConnectionE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { World::start(); }
  static void TearDownTestSuite() { World::finish(); }

  void SetUp() override {
    if (!World::get().skipReason.empty())
      GTEST_SKIP() << "end-to-end connection skipped: " << World::get().skipReason;
    ASSERT_TRUE(World::get().setupError.empty()) << World::get().setupError;
    world().sim("/_sim/reset");
    baselineRoutes = world().routes();
    baselineResolv = world().inClient("cat /etc/resolv.conf");
  }

  void TearDown() override {
    if (app) {
      if (context().vpn().status() != VpnStatus::disconnected &&
          context().vpn().status() != VpnStatus::error) {
        testkit::run(context().vpn().disconnect(), 30000);
      }
      app.reset();
    }
    world().stopEngine();
    if (serverStopped) world().serverUp();
    if (linkDown) world().linkUp();
    if (networkCut) world().mendServerNetwork();
  }

  World& world() { return World::get(); }

  // The app, and the controller's statuses and the session's status line
  // from here on.
  void startApp() {
    app = std::make_unique<e2e::App>();
    QObject::connect(&(*app)->vpn(), &VpnController::stateChanged, [this] {
      const QString name = statusName(context().vpn().status());
      if (statuses.isEmpty() || statuses.last() != name) statuses << name;
    });
    QObject::connect(&(*app)->session(), &SessionController::changed, [this] {
      const QString text = context().session().statusText();
      if (!text.isEmpty() && (texts.isEmpty() || texts.last() != text)) texts << text;
    });
  }
  AppContext& context() { return **app; }

  void connect() {
    testkit::run(context().vpn().toggleConnection(), 120000);
    ASSERT_EQ(context().vpn().status(), VpnStatus::connected)
        << context().vpn().message().toStdString() << "\n"
        << world().engineLog();
    ASSERT_FALSE(world().tunnelDevice().empty());
    texts.clear();  // what the session showed before the connection
  }

  void disconnectAndCheckNothingIsLeft() {
    testkit::run(context().vpn().toggleConnection(), 30000);
    EXPECT_EQ(context().vpn().status(), VpnStatus::disconnected);
    EXPECT_EQ(statuses, QStringList({"preparing", "connecting", "connected", "disconnecting",
                                     "disconnected"}));
    expectNothingLeft();
  }

  void expectNothingLeft() {
    EXPECT_EQ(world().tunnelDevice(), "");
    EXPECT_EQ(world().routes(), baselineRoutes);
    EXPECT_EQ(world().inClient("cat /etc/resolv.conf"), baselineResolv);
  }

  // The DNS guard: the server's pushed DNS server was filtered out and the
  // namespace's resolver settings are as they were.
  void expectDnsUntouched() {
    EXPECT_EQ(world().inClient("cat /etc/resolv.conf"), baselineResolv);
    const std::string log = world().engineLog();
    EXPECT_NE(log.find("Pushed option removed by filter: 'dhcp-option DNS 10.215.0.53'"),
              std::string::npos)
        << log;
  }

  // Connected to line 101 in global mode, then `lose` takes the server away:
  // OpenVPN restarts (reconnecting), gives up after its retries and exits;
  // the poll finds the engine gone, the switcher moves to the server's line
  // 201, whose attempt fails on the same dead server, in the user's language.
  void loseTheServerAndExpectTheSwitchToFail(const std::function<void()>& lose) {
    world().smartConfig(R"({"mode":"global"})");
    world().sim("/_sim/config-by-load", R"({"answer":"node","node_id":201})");
    startApp();
    ASSERT_NO_FATAL_FAILURE(connect());
    lose();
    ASSERT_TRUE(tavrix::test::PumpUntil(
        [&] {
          return context().vpn().status() == VpnStatus::error && !context().catalog().switching();
        },
        180000))
        << statuses.join('|').toStdString() << " / " << texts.join('|').toStdString();
    EXPECT_EQ(statuses, QStringList({"preparing", "connecting", "connected", "reconnecting",
                                     "disconnected", "preparing", "connecting", "error"}));
    EXPECT_TRUE(texts.contains(QStringLiteral("线路连接中断，正在切换可用线路")));
    EXPECT_TRUE(texts.contains(QStringLiteral("已切换至更优线路")));
    EXPECT_EQ(context().catalog().selected()->id, 201);
    const QString message = context().vpn().message();
    EXPECT_FALSE(message.isEmpty());
    // An acronym such as TLS aside, no English reason.
    EXPECT_FALSE(message.contains(QRegularExpression(QStringLiteral("[A-Za-z]{4,}"))))
        << message.toStdString();
  }

  std::unique_ptr<e2e::App> app;
  bool serverStopped = false;
  bool linkDown = false;
  bool networkCut = false;
  std::string baselineRoutes;
  std::string baselineResolv;
  QStringList statuses;  // the controller's status, repeats folded
  QStringList texts;     // the session's status line
};

TEST_F(ConnectionE2E, GlobalModeTunnelsEverythingButTheControlPlane) {
  world().smartConfig(R"({"mode":"global"})");
  startApp();
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string tun = world().tunnelDevice();
  EXPECT_EQ(statuses, QStringList({"preparing", "connecting", "connected"}));
  EXPECT_EQ(world().routeDevice(kNoTable), tun);
  EXPECT_EQ(world().routeDevice(kDirect), tun);
  EXPECT_EQ(world().routeDevice(kProxy), tun);
  EXPECT_EQ(world().routeDevice(kControl), "tvx0");
  EXPECT_EQ(world().routeDevice("10.213.0.1"), "tvx0");  // the server itself
  // Our own test host answers through the tunnel.
  EXPECT_EQ(world().routeDevice("10.215.0.1"), tun);
  EXPECT_EQ(world().inClient("curl -s -o /dev/null -w '%{http_code}' --max-time 5 --cacert '" +
                             world().pkiCa() + "' https://probe-a.test/generate_204"),
            "204");
  expectDnsUntouched();
  disconnectAndCheckNothingIsLeft();
}

TEST_F(ConnectionE2E, SmartModeSendsTheDirectTableAroundTheTunnel) {
  // The simulator's own configuration: smart, default action proxy.
  startApp();
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string tun = world().tunnelDevice();
  EXPECT_EQ(world().routeDevice(kDirect), "tvx0");
  EXPECT_EQ(world().routeDevice(kBypass), "tvx0");
  EXPECT_EQ(world().routeDevice(kControl), "tvx0");
  EXPECT_EQ(world().routeDevice(kNoTable), tun);
  EXPECT_EQ(world().routeDevice(kProxy), tun);
  EXPECT_NE(world().inClient("ip -6 route show dev " + tun).find(kProxyV6), std::string::npos);
  // Thousands of direct routes, every one by the net gateway.
  EXPECT_GT(world().countRoutes("via 10.213.0.1 dev tvx0"), 3000);
  expectDnsUntouched();
  disconnectAndCheckNothingIsLeft();
}

TEST_F(ConnectionE2E, DirectModeBringsTheTunnelUpButRoutesNothing) {
  world().smartConfig(R"({"mode":"direct"})");
  startApp();
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string tun = world().tunnelDevice();
  // Only the tunnel's own subnet; the pushed route is ignored.
  for (const std::string& line : e2e::lines(world().inClient("ip -4 route show dev " + tun)))
    EXPECT_NE(line.find("proto kernel"), std::string::npos) << line;
  EXPECT_EQ(world().routeDevice("10.215.0.1"), "tvx0");
  EXPECT_EQ(world().routeDevice(kNoTable), "tvx0");
  EXPECT_EQ(world().routeDevice(kProxy), "tvx0");
  expectDnsUntouched();
  disconnectAndCheckNothingIsLeft();
}

TEST_F(ConnectionE2E, AKilledEngineLeavesNoRouteAndNoSecondAttempt) {
  world().smartConfig(R"({"mode":"global"})");
  world().sim("/_sim/config-by-load", R"({"answer":"not_switched"})");
  startApp();
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_EQ(::kill(world().enginePid(), SIGKILL), 0);
  ASSERT_TRUE(tavrix::test::PumpUntil(
      [&] { return texts.contains(QStringLiteral("暂无可用的更优线路，请手动选择其他线路")); },
      20000))
      << texts.join('|').toStdString();
  EXPECT_EQ(context().vpn().status(), VpnStatus::disconnected);
  EXPECT_EQ(statuses, QStringList({"preparing", "connecting", "connected", "disconnected"}));
  EXPECT_EQ(texts.first(), QStringLiteral("线路连接中断，正在切换可用线路"));
  // The killed engine could not take down its route to the server beside the
  // tunnel, and the control-plane routes are the service's own: the service
  // took them back from its journal.
  EXPECT_NE(world().serviceLog().find("routes the service had laid."), std::string::npos)
      << world().serviceLog();
  expectNothingLeft();
}

TEST_F(ConnectionE2E, ALostServerEndsInALineSwitchAndItsError) {
  ASSERT_NO_FATAL_FAILURE(loseTheServerAndExpectTheSwitchToFail([&] {
    world().serverDown();
    serverStopped = true;
  }));
  expectNothingLeft();
}

// The outer link drops for ten seconds (a Wi-Fi drop, a cable pulled and put
// back): the connection shows 重试中(n) meanwhile and comes back by itself,
// keeping its connected time; no line switch starts.
TEST_F(ConnectionE2E, AnOuterLinkDownForTenSecondsReconnectsAndKeepsTheConnectedTime) {
  world().smartConfig(R"({"mode":"global"})");
  startApp();
  ASSERT_NO_FATAL_FAILURE(connect());
  const auto connectedAt = context().vpn().state().connectedAt;
  ASSERT_TRUE(connectedAt.has_value());
  QStringList shown;
  QObject::connect(&context().vpn(), &VpnController::stateChanged, [&] {
    if (context().vpn().status() == VpnStatus::reconnecting) shown << context().vpn().message();
  });

  world().linkDown();
  linkDown = true;
  EXPECT_TRUE(tavrix::test::PumpUntil(
      [&] { return context().vpn().status() == VpnStatus::reconnecting; }, 10000));
  tavrix::test::PumpFor(10000);  // the ten seconds down are the case itself
  world().linkUp();
  linkDown = false;
  ASSERT_TRUE(tavrix::test::PumpUntil(
      [&] { return context().vpn().status() == VpnStatus::connected; }, 60000))
      << statuses.join('|').toStdString() << "\n"
      << world().serviceLog();
  EXPECT_EQ(statuses,
            QStringList({"preparing", "connecting", "connected", "reconnecting", "connected"}));
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), QStringLiteral("重试中(1)"));
  EXPECT_EQ(context().vpn().state().connectedAt, connectedAt);
  EXPECT_FALSE(texts.contains(QStringLiteral("线路连接中断，正在切换可用线路")));
  EXPECT_EQ(world().routeDevice(kNoTable), world().tunnelDevice());

  testkit::run(context().vpn().toggleConnection(), 30000);
  EXPECT_EQ(context().vpn().status(), VpnStatus::disconnected);
  expectNothingLeft();
}

// The server and the whole network to it vanish: reconnecting while the
// engine tries, then (once it has given up) the automatic line switch, whose
// attempt ends in a failure the user can read.
TEST_F(ConnectionE2E, AServerThatVanishesEndsInReconnectingThenALineSwitchAndAClearFailure) {
  ASSERT_NO_FATAL_FAILURE(loseTheServerAndExpectTheSwitchToFail([&] {
    world().cutServerNetwork();
    networkCut = true;
  }));
  world().mendServerNetwork();
  networkCut = false;
  EXPECT_EQ(world().inClient("ip route show proto 77"), "");
  expectNothingLeft();
}

}  // namespace
