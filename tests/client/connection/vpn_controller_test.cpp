// VpnController over the real channel client, the catalogue and the line
// switcher against the simulator: with a scripted host for every outcome the
// host can give, and with the real bridge, service and a fake engine for the
// whole road from the tap to connected and back.
#include "connection/vpn_controller.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QSignalSpy>

#include "core/app_logger.h"
#include "vpn_stack.h"

using namespace tavrix::client;
using nlohmann::json;
using vpntest::Answer;
using vpntest::EncodableMap;
using vpntest::EncodableValue;
using namespace std::chrono_literals;

namespace {

using vpntest::field;
using vpntest::Rig;

// The full path with the scripted host: the exact order of states, the arguments of "start", a
// single telemetry result, then a reconnect round and finally a user disconnect.
TEST(VpnController, ConnectsThroughEveryStepFollowsTheTunnelAndDisconnects) {
  Rig rig;
  // loadNodes selects 101, waits for the prefetch and then clears the notices and simulator logs,
  // so everything recorded below comes from the tap.
  rig.stack.loadNodes(101);
  rig.toggle();
  EXPECT_EQ(rig.stack.states, QStringList({
                                  "preparing 正在检查账号状态",
                                  "preparing 正在准备VPN权限",
                                  "preparing 正在准备",
                                  "preparing 正在获取节点配置",
                                  "preparing 正在加载智能分流",
                                  "connecting 正在连接",
                                  "connected 已连接",
                              }));
  // The username is the profile id 10001 and the password is FakeSession's connect_password;
  // "ovpn" and "config" carry the same profile text.
  EXPECT_EQ(rig.startArg("engine"), "openvpn");
  EXPECT_EQ(rig.startArg("username"), "10001");
  EXPECT_EQ(rig.startArg("password"), "right-password");
  EXPECT_EQ(rig.startArg("nodeId"), "101");
  EXPECT_EQ(rig.startArg("nodeName"), "香港 01");
  EXPECT_EQ(rig.startArg("ovpn"), rig.startArg("config"));
  EXPECT_NE(rig.startArg("config").find("\nauth-user-pass"), std::string::npos);
  // DirectRouting builds the profile in direct mode, so finding this line proves the routing stage
  // rewrote the profile before it was sent to "start".
  EXPECT_NE(rig.startArg("config").find("\nroute-nopull\n"), std::string::npos)
      << "routing applied";

  const VpnState up = rig.vpn().state();
  ASSERT_TRUE(up.node && up.connectedAt);
  EXPECT_EQ(up.node->id, 101);
  // events() waits up to five seconds for at least one matching report to reach the simulator.
  const json results = vpntest::events("vpn_connect_result", 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(field(results[0], "success"), "true");
  EXPECT_EQ(field(results[0], "vpn_engine"), "openvpn");
  EXPECT_EQ(field(results[0], "protocol"), "openvpn");
  EXPECT_EQ(field(results[0], "stage"), "connected");
  EXPECT_EQ(field(results[0], "node_id"), "101");
  EXPECT_EQ(field(results[0], "network_interface"), "unknown");
  EXPECT_EQ(field(results[0], "failure_category"), "");
  // The interaction report arrives asynchronously, so the test pumps until the simulator has
  // logged it.
  EXPECT_TRUE(tavrix::test::PumpUntil([] { return !vpntest::interactions().isEmpty(); }));

  // Reconnecting counts; connected again keeps the first connectedAt and
  // reports nothing more. Busy meanwhile.
  rig.stack.states.clear();
  // A "reconnecting" push while connected makes the controller busy.
  rig.host.statusChanged(EncodableValue("reconnecting"));
  EXPECT_TRUE(rig.vpn().isBusy());
  rig.toggle();
  rig.host.statusChanged(EncodableValue("reconnecting"));
  // Each "reconnecting" push raises the retry count, and the state text carries it: two pushes
  // give (1), (2) and a count of 2.
  EXPECT_EQ(rig.vpn().retryCount(), 2);
  rig.host.statusChanged(EncodableMap{{"status", "connected"}, {"message", ""}});
  EXPECT_EQ(rig.stack.states,
            QStringList({"reconnecting 重试中(1)", "reconnecting 重试中(2)", "connected 已连接"}));
  EXPECT_EQ(rig.stack.statusTexts, QStringList{"正在切换线路，请稍候"});
  // Coming back to connected keeps the original connectedAt and resets the retry count to 0.
  EXPECT_EQ(rig.vpn().state().connectedAt, up.connectedAt);
  EXPECT_EQ(rig.vpn().retryCount(), 0);

  rig.stack.states.clear();
  rig.toggle();
  EXPECT_EQ(rig.stack.states, QStringList({"disconnecting 正在断开", "disconnected 已断开"}));
  // The disconnect sends exactly one "stop" to the host.
  EXPECT_EQ(rig.host.count("stop"), 1);
  EXPECT_EQ(vpntest::interactions(), QStringList({"connect 101", "disconnect 101"}));
  // Still one connect result: the reconnect round reported nothing, and because the user
  // disconnected, there is no unexpected-disconnect report, loss notice or line switch.
  EXPECT_EQ(vpntest::events("vpn_connect_result").size(), 1u);
  EXPECT_TRUE(vpntest::events("vpn_unexpected_disconnect").empty());
  EXPECT_FALSE(rig.stack.statusTexts.contains("线路连接中断，正在切换可用线路"));
  EXPECT_FALSE(rig.stack.catalog->switching());
}

// Each row gives a setup, simulator faults, the expected user message, the telemetry stage and
// category, and how many "start" calls should happen. Failures before the host is asked to start
// expect 0; failures the host returns expect 1.
TEST(VpnController, EveryFailureEndsInItsMessageAndOneReport) {
  // A config that contains only whitespace.
  const json emptyProfile = {{"path", "/api/server/node/config"},
                             {"envelope",
                              {{"code", 200},
                               {"msg", "success"},
                               {"data", {{"config", "  \n"}, {"protocol_type", "openvpn"}}}}}};
  // A multi-protocol answer whose body_base64 is not valid base64.
  const json badSubscription = {
      {"path", "/api/server/node/config"},
      {"envelope",
       {{"code", 200},
        {"msg", "success"},
        {"data",
         {{"protocol_type", "v2ray_subscribe"}, {"subscribe", {{"body_base64", "@@@"}}}}}}}};
  struct Case {
    std::string name;
    std::function<void(Rig&)> setup;
    json faults;
    QString message;
    QString stage;
    QString category;
    int starts;
  };
  const std::vector<Case> cases = {
      {"plan expired",
       [](Rig& r) {
         // A plan expiry date in the past.
         r.stack.session.profile.vip_basic_expired = QStringLiteral("2001-01-01 00:00:00");
       },
       json::array(), "套餐已过期，请先购买套餐", "validation_or_runtime", "unknown", 0},
      {"empty OpenVPN profile",
       {},
       json::array({emptyProfile}),
       "节点配置为空，请切换线路后重试",
       "validation_or_runtime",
       "unknown",
       0},
      {"unreadable subscription",
       {},
       json::array({badSubscription}),
       "节点的多协议配置无法解析，请切换线路后重试",
       "validation_or_runtime",
       "unknown",
       0},
      {"no connect password", [](Rig& r) { r.stack.session.profile.connect_password.clear(); },
       json::array(), "缺少 OpenVPN 用户凭据", "validation_or_runtime", "unknown", 0},
      {"profile refresh fails",
       [](Rig& r) { r.stack.session.failure = QStringLiteral("DNS resolve failed"); },
       json::array(), "DNS解析失败，请检查网络", "prepare_or_start", "dns_error", 0},
      {"config fetch fails",
       {},
       json::array({{{"path", "/api/server/node/config"}, {"status", 500}}}),
       "连接失败：网络请求失败 500",
       "prepare_or_start",
       "unknown",
       0},
      {"prepare refused",
       [](Rig& r) { r.host.next("prepare", Answer::failure("VPN_DENIED", "Access is denied.")); },
       json::array(), "需要管理员权限才能建立VPN，请右键客户端并选择“以管理员身份运行”",
       "prepare_or_start", "unknown", 0},
      {"engine exits",
       [](Rig& r) {
         r.host.next("start",
                     Answer::failure("VPN_SERVICE_ERROR", "OpenVPN exited before connecting."));
       },
       json::array(), "连接失败：OpenVPN exited before connecting.", "prepare_or_start",
       "process_exit", 1},
      {"TLS error",
       [](Rig& r) {
         r.host.next("start", Answer::failure("VPN_SERVICE_ERROR", "TLS Error: handshake failed"));
       },
       json::array(), "TLS握手失败，请切换线路", "prepare_or_start", "tls_error", 1},
      {"service not running",
       [](Rig& r) {
         r.host.next("start", Answer::failure("VPN_SERVICE_UNAVAILABLE",
                                              "TavrixVpnSvc is not running: Connection refused"));
       },
       json::array(), "加速服务未运行，请重新启动客户端后重试", "prepare_or_start", "unknown", 1},
      {"host reports an error status",
       [](Rig& r) { r.host.next("start", Answer::reply("failed", "AUTH_FAILED")); }, json::array(),
       "认证失败，请联系客服", "connect", "unknown", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (const json& f : c.faults) rig.stack.sim.addFault(f);
    rig.stack.loadNodes(c.name == "unreadable subscription" ? 102 : 101);
    if (c.setup) c.setup(rig);
    rig.toggle();
    // Every failure ends in the error status with no node attached.
    EXPECT_EQ(rig.vpn().status(), VpnStatus::error);
    EXPECT_EQ(rig.vpn().message(), c.message);
    EXPECT_FALSE(rig.vpn().state().node);
    EXPECT_EQ(rig.host.count("start"), c.starts);
    const json results = vpntest::events("vpn_connect_result", 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(field(results[0], "success"), "false");
    EXPECT_EQ(field(results[0], "stage"), c.stage);
    EXPECT_EQ(field(results[0], "failure_category"), c.category);
    // No second result follows.
    EXPECT_TRUE(tavrix::test::StaysFalseFor(
        50, [] { return vpntest::events("vpn_connect_result").size() > 1u; }));
  }
}

TEST(VpnController, AnAttemptWithoutConnectedTimesOutOnce) {
  // The poll interval is one hour so no poll interferes, and the connect timeout is 400 ms so the
  // timeout fires quickly.
  Rig rig({std::chrono::hours(1), 400ms});
  rig.stack.loadNodes(101);
  // Every "start" is held unanswered, so the attempt stays in the connecting state.
  rig.host.always("start", Answer::hold());
  // The task is kept unawaited so the test can act while the attempt is still pending.
  auto attempt = rig.vpn().toggleConnection();
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return rig.vpn().status() == VpnStatus::connecting; }));

  // A second connect while connecting does nothing.
  testkit::run(rig.vpn().connect(rig.stack.node(201)));
  EXPECT_EQ(rig.stack.session.refreshes, 1);

  // The timeout stops the engine once; the test waits up to three seconds for that "stop".
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return rig.host.count("stop") == 1; }, 3000));
  EXPECT_TRUE(rig.stack.states.contains("error 连接超时，请切换线路后重试"))
      << rig.stack.states.join('|').toStdString();
  // After showing the timeout error, the controller settles in disconnected.
  EXPECT_TRUE(
      tavrix::test::PumpUntil([&] { return rig.vpn().status() == VpnStatus::disconnected; }));
  const json results = vpntest::events("vpn_connect_result", 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(field(results[0], "stage"), "connect_timeout");
  EXPECT_EQ(field(results[0], "failure_category"), "timeout");

  // The held "start" is answered late with a failure, and the original attempt then finishes.
  rig.host.release("start", Answer::failure("VPN_SERVICE_ERROR",
                                            "The previous VPN process could not be stopped."));
  testkit::run(std::move(attempt));
  // The late answer adds no second result.
  EXPECT_TRUE(tavrix::test::StaysFalseFor(
      50, [] { return vpntest::events("vpn_connect_result").size() > 1u; }));
}

TEST(VpnController, ALostConnectionSwitchesToTheServersLineAndCountsAgainAfterConnecting) {
  Rig rig;
  rig.stack.loadNodes(101);
  rig.stack.sim.post("/_sim/config-by-load", R"({"answer":"node","node_id":201})");
  rig.toggle();
  ASSERT_EQ(rig.vpn().status(), VpnStatus::connected);

  // A "disconnected" push with no user tap counts as a lost connection.
  rig.host.statusChanged(EncodableValue("disconnected"));
  ASSERT_TRUE(tavrix::test::PumpUntil(
      [&] { return rig.vpn().status() == VpnStatus::connected && !rig.stack.catalog->switching(); },
      10000));
  EXPECT_EQ(rig.vpn().state().node->id, 201);
  EXPECT_EQ(rig.stack.catalog->selected()->id, 201);
  EXPECT_EQ(testkit::run(rig.stack.prefs->selectedNodeId()), 201);
  EXPECT_EQ(rig.stack.statusTexts,
            QStringList({"线路连接中断，正在切换可用线路", "已切换至更优线路"}));
  // The switch count is back to 0 once the new line has connected.
  EXPECT_EQ(rig.stack.switcher->autoSwitchCount(), 0);
  const json lost = vpntest::events("vpn_unexpected_disconnect", 1);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(field(lost[0], "node_id"), "101");
  EXPECT_EQ(field(lost[0], "failure_category"), "process_or_network_lost");

  // The new line fails later: an error after the connection was up.
  rig.stack.statusTexts.clear();
  // From here on the server offers no better line.
  rig.stack.sim.post("/_sim/config-by-load", R"({"answer":"not_switched"})");
  // An error pushed after the connection was up: the ping-restart text is mapped to the timeout
  // message, and the switcher tries but finds nothing.
  rig.host.statusChanged(
      EncodableMap{{"status", "error"}, {"message", "Inactivity timeout (--ping-restart)"}});
  EXPECT_EQ(rig.vpn().message(), QStringLiteral("连接超时，请切换线路"));
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return !rig.stack.catalog->switching(); }, 10000));
  EXPECT_EQ(rig.stack.statusTexts, QStringList({"线路连接中断，正在切换可用线路",
                                                "暂无可用的更优线路，请手动选择其他线路"}));
  EXPECT_EQ(rig.vpn().status(), VpnStatus::error);
  // Two starts in total, the first connect and the switch; there is no third start to retry the
  // old line.
  EXPECT_EQ(rig.host.count("start"), 2) << "no reconnect to the old line";
  const json errors = vpntest::events("vpn_unexpected_error", 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(field(errors[0], "node_id"), "201");
  EXPECT_EQ(field(errors[0], "failure_category"), "timeout");
  // The later error is reported as vpn_unexpected_error, not as a connect result.
  EXPECT_EQ(vpntest::events("vpn_connect_result").size(), 2u);  // the two successes
}

TEST(VpnController, ToggleAndBusyRules) {
  Rig rig;
  // Nothing selected yet.
  rig.toggle();
  EXPECT_EQ(rig.stack.statusTexts, QStringList{"请先选择节点"});
  rig.stack.loadNodes(101);

  // A line switch runs.
  rig.stack.catalog->beginSwitch();
  EXPECT_TRUE(rig.vpn().isBusy());
  rig.toggle();
  EXPECT_EQ(rig.stack.statusTexts, QStringList{"正在切换线路，请稍候"});
  rig.stack.catalog->endSwitch();
  EXPECT_FALSE(rig.vpn().isBusy());
  EXPECT_EQ(rig.host.calls.size(), 0u);

  // From error a tap connects again; from connected it disconnects.
  rig.host.next("start", Answer::failure("VPN_SERVICE_ERROR", "boom"));
  rig.toggle();
  ASSERT_EQ(rig.vpn().status(), VpnStatus::error);
  EXPECT_FALSE(rig.vpn().isActive());
  rig.toggle();
  EXPECT_EQ(rig.vpn().status(), VpnStatus::connected);
  EXPECT_TRUE(rig.vpn().isActive());
  EXPECT_FALSE(rig.vpn().isBusy());
  rig.toggle();
  EXPECT_EQ(rig.vpn().status(), VpnStatus::disconnected);

  // A failing stop.
  rig.toggle();
  // Connect first, then make the next "stop" fail: the controller ends in error with the host's
  // message behind the disconnect-failure prefix.
  rig.host.next("stop", Answer::failure("VPN_PIPE_READ_FAILED",
                                        "The VPN service closed the pipe unexpectedly."));
  rig.toggle();
  EXPECT_EQ(rig.vpn().status(), VpnStatus::error);
  EXPECT_EQ(rig.vpn().message(),
            QStringLiteral("断开失败：The VPN service closed the pipe unexpectedly."));
}

// The whole road over the real bridge and service; the fake engine connects.
TEST(VpnControllerRealService, StatusesMoveFromPreparingToDisconnectedAndALossSwitchesLines) {
  // The hub links the app's messenger to the host's; here the host end is the real bridge instead
  // of the script.
  tavrix::engine::MessengerHub hub;
  vpntest::RealService real(hub.host());
  // A 200 ms poll lets the channel notice the dead engine quickly.
  vpntest::VpnStack stack(hub.appHandle(), {200ms, 95000ms});
  stack.loadNodes(101);
  stack.sim.post("/_sim/config-by-load", R"({"answer":"node","node_id":201})");
  // Records every status event the channel emits, including repeats.
  QSignalSpy statuses(stack.channel, &VpnChannel::statusEvent);

  testkit::run(stack.vpn->toggleConnection(), 60000);
  ASSERT_EQ(stack.vpn->status(), VpnStatus::connected) << stack.vpn->message().toStdString();
  // The service hands the credentials to the engine as a file holding the user id and the
  // password, one per line.
  EXPECT_EQ(tavrix::test::ReadFile(real.runtimeDir() + "/auth-console.txt"),
            "10001\nright-password\n");

  // The engine dies: the poll notices, the switcher moves to the server's line.
  ASSERT_EQ(::kill(real.enginePid(), SIGKILL), 0);
  ASSERT_TRUE(tavrix::test::PumpUntil(
      [&] {
        return stack.vpn->status() == VpnStatus::connected && stack.vpn->state().node->id == 201 &&
               !stack.catalog->switching();
      },
      30000))
      << stack.states.join('|').toStdString();

  testkit::run(stack.vpn->toggleConnection(), 30000);
  // A poll may learn "connected" just before the start's own reply repeats it.
  QStringList seen;
  // Consecutive duplicate names are collapsed, so a poll and the start reply that both report
  // "connected" count once.
  for (const QList<QVariant>& args : statuses) {
    const QString name = statusName(args.at(0).value<VpnStatus>());
    if (seen.isEmpty() || seen.last() != name) seen << name;
  }
  EXPECT_EQ(seen, QStringList({"preparing", "connecting", "connected", "disconnected", "preparing",
                               "connecting", "connected", "disconnecting", "disconnected"}));
  EXPECT_EQ(stack.states.last(), QStringLiteral("disconnected 已断开"));
  EXPECT_EQ(vpntest::interactions(), QStringList({"connect 101", "connect 201", "disconnect 201"}));
}

}  // namespace
