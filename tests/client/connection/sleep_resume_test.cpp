// SleepResume on the real channel client and controller against a scripted
// host: going to sleep rests the poll, the wake asks the host once, and a
// tunnel found gone comes back on the same line without a line switch.
#include "connection/sleep_resume.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "vpn_stack.h"

using namespace tavrix::client;
using vpntest::Answer;
using vpntest::EncodableMap;

namespace {

// Connected to line 101, with the sleep handling as the composition root
// builds it.
struct SleepRig : vpntest::Rig {
  SleepRig() {
    stack.loadNodes(101);
    toggle();
    stack.states.clear();
  }
  VpnChannel& channel() { return *stack.channel; }
  void wake() {
    sleep.resumed();
    ASSERT_TRUE(tavrix::test::PumpUntil([&] { return checked.count() > 0; }));
  }

  SleepResume& sleep = stack.client->context().sleepResume();
  QSignalSpy checked{&sleep, &SleepResume::checked};
};

TEST(SleepResume, TheWakeAsksTheHostOnceAndOnlyAGoneTunnelConnectsAgain) {
  struct Case {
    const char* name;
    Answer status;   // the host's answer to the wake's query
    Answer start;    // and to a new attempt's start
    bool reconnect;  // a new attempt is made
    QStringList states;
  };
  const Case cases[] = {
      {"alive", Answer::reply("connected", ""), {}, false, {}},
      {"re-establishing", Answer::reply("reconnecting", ""), {}, false, {}},
      {"no answer", Answer::failure("VPN_PIPE_READ_FAILED", "closed"), {}, false, {}},
      {"no status in the answer", Answer::value_(EncodableMap{}), {}, false, {}},
      {"gone",
       Answer::reply("disconnected", "VPN stopped."),
       Answer::reply("connected", "OpenVPN connected."),
       true,
       {"preparing 正在检查账号状态", "preparing 正在准备VPN权限", "preparing 正在准备",
        "preparing 正在获取节点配置", "preparing 正在加载智能分流", "connecting 正在连接",
        "connected 已连接"}},
      // The attempt's failure is its own; the old connection was no loss.
      {"gone, and the new attempt fails",
       Answer::reply("error", "engine exited"),
       Answer::reply("error", "AUTH_FAILED"),
       true,
       {"preparing 正在检查账号状态", "preparing 正在准备VPN权限", "preparing 正在准备",
        "preparing 正在获取节点配置", "preparing 正在加载智能分流", "connecting 正在连接",
        "error 认证失败，请联系客服"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SleepRig rig;
    rig.host.always("status", c.status);
    rig.host.always("start", c.start);
    rig.sleep.sleeping();
    EXPECT_TRUE(rig.channel().pollPaused());
    testkit::run(rig.channel().poll());
    EXPECT_EQ(rig.host.count("status"), 0) << "no poll while asleep";

    ASSERT_NO_FATAL_FAILURE(rig.wake());
    EXPECT_EQ(rig.checked.at(0).at(0).toBool(), c.reconnect);
    EXPECT_FALSE(rig.channel().pollPaused());
    if (c.reconnect) {
      ASSERT_TRUE(
          tavrix::test::PumpUntil([&] { return rig.stack.states.size() == c.states.size(); }));
      EXPECT_EQ(rig.startArg("nodeId"), "101");
    }
    EXPECT_EQ(rig.stack.states, c.states);
    EXPECT_EQ(rig.host.count("status"), 1);
    EXPECT_EQ(rig.host.count("start"), c.reconnect ? 2 : 1);
    EXPECT_EQ(rig.host.count("stop"), 0);
    EXPECT_EQ(rig.stack.statusTexts, QStringList()) << "no line switch";
    EXPECT_FALSE(rig.stack.catalog->switching());
  }
}

TEST(SleepResume, ADisconnectStandsAndAWakeToldTwiceIsCheckedOnce) {
  // The user disconnects while the machine is going to sleep.
  {
    SleepRig rig;
    rig.sleep.sleeping();
    rig.toggle();
    ASSERT_EQ(rig.vpn().status(), VpnStatus::disconnected);
    ASSERT_NO_FATAL_FAILURE(rig.wake());
    EXPECT_FALSE(rig.checked.at(0).at(0).toBool());
    EXPECT_EQ(rig.host.count("status"), 0);
    EXPECT_EQ(rig.host.count("start"), 1);
  }
  // ... or while the wake's query is out; the second report of the same
  // wake (the clocks after the login manager) asks nothing more.
  {
    SleepRig rig;
    rig.host.always("status", Answer::hold());
    rig.sleep.sleeping();
    rig.sleep.resumed();
    ASSERT_TRUE(tavrix::test::PumpUntil([&] { return rig.host.count("status") == 1; }));
    rig.sleep.resumed();
    EXPECT_TRUE(rig.sleep.checking());
    rig.toggle();
    ASSERT_EQ(rig.vpn().status(), VpnStatus::disconnected);
    rig.host.release("status", Answer::reply("disconnected", "VPN stopped."));
    ASSERT_TRUE(tavrix::test::PumpUntil([&] { return rig.checked.count() == 1; }));
    EXPECT_FALSE(rig.checked.at(0).at(0).toBool());
    EXPECT_EQ(rig.host.count("status"), 1);
    EXPECT_EQ(rig.host.count("start"), 1);
    EXPECT_EQ(rig.vpn().status(), VpnStatus::disconnected);
  }
  // A wake noticed only afterwards (no sleep notice) still checks the tunnel.
  {
    SleepRig rig;
    rig.host.always("status", Answer::reply("disconnected", "VPN stopped."));
    ASSERT_NO_FATAL_FAILURE(rig.wake());
    EXPECT_TRUE(rig.checked.at(0).at(0).toBool());
    ASSERT_TRUE(
        tavrix::test::PumpUntil([&] { return rig.vpn().status() == VpnStatus::connected; }));
    EXPECT_EQ(rig.host.count("start"), 2);
  }
}

}  // namespace
