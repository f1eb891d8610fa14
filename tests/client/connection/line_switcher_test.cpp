// LineSwitcher against the simulator's configByLoad answers, with the
// controller connecting through a scripted host.
#include "connection/line_switcher.h"

#include <gtest/gtest.h>

#include "vpn_stack.h"

using namespace tavrix::client;
using nlohmann::json;
using vpntest::Answer;
using vpntest::Rig;

namespace {

// Collects the parsed bodies of every configByLoad request the shared simulator logged, in request
// order. Each logged body is a string and is parsed here, so the tests can compare whole request
// objects with what the switcher sent.
json configByLoadBodies() {
  json out = json::array();
  for (const json& r : testkit::Sim::get().requests()) {
    if (r["path"] == "/api/server/node/configByLoad")
      out.push_back(json::parse(r["body"].get<std::string>()));
  }
  return out;
}

// Sets the simulator's configByLoad knob, which decides how the next load-balanced requests are
// answered: "not_switched", "empty" or "auto" in these tests.
void answer(Rig& rig, const std::string& body) { rig.stack.sim.post("/_sim/config-by-load", body); }

TEST(LineSwitcher, AutomaticSwitchesStopAtTheLimitAndNeverReconnectTheOldLine) {
  Rig rig;
  rig.stack.loadNodes(101);
  const Node hk = rig.stack.node(101);
  answer(rig, R"({"answer":"not_switched"})");
  // The first two unexpected disconnects each run one switch attempt. The count goes to 1, then 2.
  // With "not_switched" no line moves, and the catalog's switching flag is cleared again after
  // each attempt.
  for (int i = 1; i <= 2; ++i) {
    testkit::run(rig.stack.switcher->handleUnexpectedDisconnect(hk));
    EXPECT_EQ(rig.stack.switcher->autoSwitchCount(), i);
    EXPECT_FALSE(rig.stack.catalog->switching());
  }
  // The third disconnect is over the limit. It adds only the final status text and sends no
  // request, so exactly two configByLoad bodies are logged.
  testkit::run(rig.stack.switcher->handleUnexpectedDisconnect(hk));
  const QString noLine = QStringLiteral("暂无可用的更优线路，请手动选择其他线路");
  const QString busy = QStringLiteral("线路连接中断，正在切换可用线路");
  // Each of the two attempts shows busy, then noLine. The limit's own text follows instead of a
  // third pair.
  EXPECT_EQ(rig.stack.statusTexts,
            QStringList({busy, noLine, busy, noLine, "线路连续中断，请手动选择其他线路"}));
  // No attempt starts the host, so the old line is never reconnected.
  EXPECT_EQ(rig.host.count("start"), 0);
  const json bodies = configByLoadBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], json({{"current_node_id", 101},
                             {"client_type", "pc"},
                             {"exclude_current", true},
                             {"same_level", true},
                             {"same_connection_type", false}}));

  // A connection that comes up resets the count.
  rig.toggle();
  // rig.toggle() brings a connection up, and that clears the count back to 0.
  EXPECT_EQ(rig.stack.switcher->autoSwitchCount(), 0);
}

TEST(LineSwitcher, AutomaticSwitchWithoutAUsableAnswer) {
  struct Case {
    std::string name;
    std::string knob;
    json fault;
    QString last;
  };
  // Each case gives the configByLoad knob, an optional injected simulator fault and the status
  // text expected last. In "request fails" the knob is "auto", but the 502 fault on that path
  // replaces the answer.
  const std::vector<Case> cases = {
      {"empty configuration", R"({"answer":"empty"})", nullptr,
       "暂无可用的更优线路，请手动选择其他线路"},
      {"request fails",
       R"({"answer":"auto"})",
       {{"path", "/api/server/node/configByLoad"}, {"status", 502}},
       "获取更优线路失败，请手动选择其他线路"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.stack.loadNodes(101);
    answer(rig, c.knob);
    // A null fault means nothing is injected for the case.
    if (!c.fault.is_null()) rig.stack.sim.addFault(c.fault);
    testkit::run(rig.stack.switcher->handleUnexpectedDisconnect(rig.stack.node(101)));
    EXPECT_EQ(rig.stack.statusTexts.last(), c.last);
    EXPECT_EQ(rig.host.count("start"), 0);
    EXPECT_FALSE(rig.stack.catalog->switching());
  }

  // While a switch runs, a second one does not start.
  Rig rig;
  rig.stack.loadNodes(101);
  // beginSwitch marks a switch as already running. The disconnect handler then shows no text,
  // counts nothing and sends no configByLoad request.
  rig.stack.catalog->beginSwitch();
  testkit::run(rig.stack.switcher->handleUnexpectedDisconnect(rig.stack.node(101)));
  EXPECT_TRUE(rig.stack.statusTexts.isEmpty());
  EXPECT_EQ(rig.stack.switcher->autoSwitchCount(), 0);
  EXPECT_TRUE(configByLoadBodies().empty());
}

TEST(LineSwitcher, RecommendedLine) {
  struct Case {
    std::string name;
    std::string knob;
    json fault;
    QString status;
    std::string startedNode;  // "" = no connection started
    std::string engine;
  };
  const std::vector<Case> cases = {
      {"server moves the line", R"({"answer":"auto"})", nullptr, "已切换至更优线路", "102",
       "sing_box"},
      {"server keeps the line", R"({"answer":"not_switched"})", nullptr,
       "暂无更优节点，继续当前线路连接", "101", "openvpn"},
      {"empty configuration", R"({"answer":"empty"})", nullptr,
       "暂无可用的更优线路，继续当前线路连接", "101", "openvpn"},
      {"request fails",
       R"({"answer":"auto"})",
       {{"path", "/api/server/node/configByLoad"}, {"code", 500}, {"msg", "busy"}},
       "获取更优线路失败，继续当前线路连接",
       "101",
       "openvpn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.stack.loadNodes(101);
    answer(rig, c.knob);
    if (!c.fault.is_null()) rig.stack.sim.addFault(c.fault);
    testkit::run(rig.stack.switcher->switchToRecommendedLine());
    // value(0) yields an empty string when nothing was shown, so a missing status fails the
    // comparison instead of indexing out of range.
    EXPECT_EQ(rig.stack.statusTexts.value(0), c.status);
    // startArg reads the named argument of the scripted host's start call.
    EXPECT_EQ(rig.startArg("nodeId"), c.startedNode);
    EXPECT_EQ(rig.startArg("engine"), c.engine);
    EXPECT_EQ(rig.vpn().status(), VpnStatus::connected);
    EXPECT_EQ(rig.stack.catalog->selected()->id, std::stoll(c.startedNode));
  }

  // Without a selected line nothing starts.
  Rig rig;
  // Without loadNodes the rig has no selected line. The switcher only reports that the node is
  // missing and never reaches the host's prepare step.
  testkit::run(rig.stack.switcher->switchToRecommendedLine());
  EXPECT_EQ(rig.stack.statusTexts, QStringList{"当前节点信息缺失，继续当前线路连接"});
  EXPECT_EQ(rig.host.count("prepare"), 0);
}

}  // namespace
