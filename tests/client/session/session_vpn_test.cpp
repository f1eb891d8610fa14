// The session over the real VPN controller and channel client, with the
// host's end of the channel scripted: a lost session and a sign-out both stop
// a running tunnel first, and the controller's plan check reads the session.
#include <gtest/gtest.h>

#include "client_rig.h"
#include "core/app_logger.h"
#include "pump_until.h"
#include "vpn_stack.h"

using namespace tavrix::client;
using namespace std::chrono_literals;

namespace {

// Every part of the client below the screens, built by the composition root
// on the scripted host, with the connect attempt routing nothing.
struct LiveClient {
  LiveClient() {
    sim.reset();
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
  }

  static AppContext::Options options(tavrix::engine::MessengerHandle messenger,
                                     const QString& folder, SmartRouting* routing) {
    AppContext::Options o = tavrix::test::ClientRig::simOptions(folder);
    o.messenger = std::move(messenger);
    o.channel.pollInterval = 1h;
    o.connectRouting = routing;
    return o;
  }

  testkit::Sim& sim = testkit::Sim::get();
  QTemporaryDir dir;
  tavrix::engine::MessengerHub hub;
  vpntest::ScriptedHost host{hub.host()};
  vpntest::DirectRouting routing;
  tavrix::test::ClientRig client{
      options(hub.appHandle(), dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"), &routing)};
  AccountService& account = client.account();
  SessionController& session = client.session();
  VpnController& vpn = client.context().vpn();
};

void connectNow(LiveClient& c) {
  testkit::run(c.vpn.toggleConnection(), 15000);
  ASSERT_EQ(c.vpn.status(), VpnStatus::connected) << c.vpn.message().toStdString();
}

TEST(SessionWithVpn, LostSessionAndSignOutStopTheTunnelFirst) {
  LiveClient c;
  testkit::run(c.session.initialize(), 30000);
  ASSERT_TRUE(c.session.guest());

  // The status link is up: the host's status reaches the controller.
  c.host.statusChanged(vpntest::EncodableValue("connecting"));
  EXPECT_EQ(c.vpn.status(), VpnStatus::connecting);
  c.host.statusChanged(vpntest::EncodableValue("disconnected"));

  connectNow(c);
  c.sim.post("/_sim/session/revoke");
  EXPECT_THROW(testkit::run(c.session.refreshProfile()), ApiException);
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return !c.session.hasProfile(); }));
  EXPECT_EQ(c.vpn.status(), VpnStatus::disconnected);
  EXPECT_EQ(c.host.count("stop"), 1);
  EXPECT_FALSE(c.session.hasProfile());
  EXPECT_EQ(c.session.statusText(), QStringLiteral("账号已在其他设备登录，请重新登录"));

  c.session.setProfile(testkit::run(c.account.guestLogin()));
  connectNow(c);
  testkit::run(c.session.logout());
  EXPECT_EQ(c.vpn.status(), VpnStatus::disconnected);
  EXPECT_EQ(c.host.count("stop"), 2);
  EXPECT_EQ(c.session.statusText(), QStringLiteral("已退出登录"));
}

}  // namespace
