// VpnChannel against a scripted host (the rules of replies, host calls and
// the poll) and against the real bridge, the real service and a fake engine.
#include "host_link/vpn_channel.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QSignalSpy>
#include <functional>

#include "core/app_logger.h"
#include "manual_clock.h"
#include "vpn_stack.h"

using namespace tavrix::client;
using vpntest::Answer;
using vpntest::EncodableMap;
using vpntest::EncodableValue;

namespace {

// Turns each recorded statusEvent into the name of its status, in emission order, so a test can
// compare a whole sequence of events at once.
QStringList names(const QSignalSpy& spy) {
  QStringList out;
  for (const QList<QVariant>& args : spy) out << statusName(args.at(0).value<VpnStatus>());
  return out;
}

// The node every start uses; its id is expected in the host's arguments as a 64-bit integer
// nodeId, its name as nodeName.
Node tokyo() { return Node{4294967297, QStringLiteral("日本 01"), 0, {}, {}}; }

// Each test gets its own hub, a scripted host on the hub's host side answering as the test queues,
// and the channel on the app side; members are built in declaration order, so the hub exists
// before the others take its handles.
class ChannelTest : public ::testing::Test {
 protected:
  tavrix::engine::MessengerHub hub;
  vpntest::ScriptedHost host{hub.host()};
  VpnChannel channel{hub.appHandle()};
  QSignalSpy events{&channel, &VpnChannel::statusEvent};

  void SetUp() override { channel.initialise(); }

  // Brings the channel to `status` through a start reply.
  void startWith(const std::string& status, const std::string& message) {
    host.next("start", Answer::reply(status, message));
    testkit::run(channel.start({VpnEngine::singBox, QStringLiteral("{}"), QStringLiteral("auto")},
                               std::nullopt, tokyo()));
    // Clearing the spy leaves later checks with only the events the test itself causes, while the
    // status and message the reply set remain.
    events.clear();
  }
};

TEST_F(ChannelTest, StartSendsTheArgumentsTheHostReadsAndAppliesTheReply) {
  testkit::run(channel.start(
      {VpnEngine::openVpn, QStringLiteral("client\nauth-user-pass"), QStringLiteral("openvpn")},
      VpnCredentials{QStringLiteral("10001"), QStringLiteral("pw")}, tokyo()));
  // Only one start reaches the host; for OpenVPN the profile goes both as config and as ovpn, and
  // the credentials as username and password.
  ASSERT_EQ(host.count("start"), 1);
  const EncodableValue want = EncodableMap{{"engine", "openvpn"},
                                           {"config", "client\nauth-user-pass"},
                                           {"protocol", "openvpn"},
                                           {"ovpn", "client\nauth-user-pass"},
                                           {"username", "10001"},
                                           {"password", "pw"},
                                           {"nodeId", std::int64_t{4294967297}},
                                           {"nodeName", "日本 01"}};
  EXPECT_EQ(host.calls.back().arguments, want);
  // The channel reports connecting itself before the reply's status is applied.
  EXPECT_EQ(names(events), QStringList({"connecting", "connected"}));
  EXPECT_EQ(channel.lastMessage(), QStringLiteral("OpenVPN connected."));

  // sing-box: no "ovpn", empty credentials.
  testkit::run(channel.start({VpnEngine::singBox, QStringLiteral("{}"), QStringLiteral("auto")},
                             std::nullopt, tokyo()));
  // With sing-box the ovpn key is left out, the engine travels as sing_box and missing credentials
  // become empty strings.
  const auto& args = *host.calls.back().arguments.GetIf<EncodableMap>();
  EXPECT_EQ(args.count("ovpn"), 0u);
  EXPECT_EQ(args.at("engine"), EncodableValue("sing_box"));
  EXPECT_EQ(args.at("username"), EncodableValue(""));
  EXPECT_EQ(args.at("password"), EncodableValue(""));
}

// From connected with the message before, a second start gets each case's reply: only an exact
// lowercase status name is taken as is, any other string or a number becomes error, and a reply
// without a status, or one that is no map, emits nothing after connecting and keeps the message.
TEST_F(ChannelTest, RepliesBecomeStatuses) {
  struct Case {
    const char* name;
    Answer answer;
    QStringList statuses;  // after "connecting"
    QString message;       // last message afterwards ("-" = unchanged)
  };
  const Case cases[] = {
      {"known status", Answer::reply("reconnecting", "retry"), {"reconnecting"}, "retry"},
      {"unknown status is error", Answer::reply("Connected", "odd"), {"error"}, "odd"},
      {"no status changes nothing", Answer::value_(EncodableMap{{"message", "x"}}), {}, "-"},
      {"not a map changes nothing", Answer::value_(EncodableValue(true)), {}, "-"},
      {"a number is no status name", Answer::value_(EncodableMap{{"status", 3}}), {"error"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round restarts from connected, so no case inherits the previous one's status.
    startWith("connected", "before");
    host.next("start", c.answer);
    testkit::run(
        channel.start({VpnEngine::singBox, QStringLiteral("{}"), {}}, std::nullopt, tokyo()));
    EXPECT_EQ(names(events), QStringList{"connecting"} + c.statuses);
    // The marker - in the table stands for the message before, which the round's first start set.
    EXPECT_EQ(channel.lastMessage(), c.message == "-" ? QStringLiteral("before") : c.message);
    events.clear();
  }
}

TEST_F(ChannelTest, FailuresCarryTheHostsMessageAndPrepareMayBeMissing) {
  // With no answer queued this prepare still completes, emitting only preparing.
  testkit::run(channel.prepare());
  EXPECT_EQ(names(events), QStringList{"preparing"});

  host.next("prepare", Answer::failure("VPN_DENIED", "Access is denied."));
  try {
    testkit::run(channel.prepare());
    ADD_FAILURE() << "prepare should fail";
  } catch (const VpnChannelError& e) {
    EXPECT_EQ(e.code(), "VPN_DENIED");
    EXPECT_STREQ(e.what(), "Access is denied.");
  }
  host.next("start", Answer::failure("VPN_START_FAILED", ""));
  try {
    testkit::run(
        channel.start({VpnEngine::singBox, QStringLiteral("{}"), {}}, std::nullopt, tokyo()));
    ADD_FAILURE() << "start should fail";
  } catch (const VpnChannelError& e) {
    EXPECT_STREQ(e.what(), "VPN_START_FAILED");  // no message: the code is the text
  }
  // After the failed start the last status is still connecting, the status the start itself
  // reported.
  EXPECT_EQ(channel.lastStatus(), VpnStatus::connecting);
}

// The host's answer to "engines" replaces the list; a host or service that
// does not know the question, or fails it, leaves both engines.
TEST(ChannelEnginesTest, TheHostsListElseBothEngines) {
  // Each case uses a fresh hub, host and channel, so the list starts as both engines; a list
  // answer keeps only known names, so wireguard alone gives an empty list and still emits
  // enginesChanged once, while a not-implemented answer, a failure or a non-list value keeps both
  // and emits nothing.
  const QList<VpnEngine> both{VpnEngine::openVpn, VpnEngine::singBox};
  struct Case {
    const char* name;
    Answer answer;
    QList<VpnEngine> want;
    int emitted;
  };
  const std::vector<Case> cases = {
      {"openvpn only",
       Answer::value_(tavrix::engine::EncodableList{EncodableValue("openvpn")}),
       {VpnEngine::openVpn},
       1},
      {"both",
       Answer::value_(
           tavrix::engine::EncodableList{EncodableValue("openvpn"), EncodableValue("sing_box")}),
       both, 1},
      {"none, unknown names skipped",
       Answer::value_(tavrix::engine::EncodableList{EncodableValue("wireguard")}),
       {},
       1},
      {"old host", Answer::notImplemented(), both, 0},
      {"old service", Answer::failure("VPN_SERVICE_ERROR", "Unknown VPN command: engines"), both,
       0},
      {"service unreachable",
       Answer::failure("VPN_SERVICE_UNAVAILABLE", "TavrixVpnSvc is not running: x"), both, 0},
      {"not a list", Answer::value_(EncodableValue("openvpn")), both, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavrix::engine::MessengerHub hub;
    vpntest::ScriptedHost host{hub.host()};
    VpnChannel channel{hub.appHandle()};
    QSignalSpy changed{&channel, &VpnChannel::enginesChanged};
    EXPECT_EQ(channel.installedEngines(), both);
    host.next("engines", c.answer);
    testkit::run(channel.loadEngines());
    // Exactly one engines question per loadEngines call, whatever the answer.
    EXPECT_EQ(host.count("engines"), 1);
    EXPECT_EQ(channel.installedEngines(), c.want);
    EXPECT_EQ(changed.count(), c.emitted);
  }
}

TEST_F(ChannelTest, StopWithoutAStatusMeansDisconnected) {
  startWith("connected", "up");
  // An empty map as the stop reply still ends in disconnected, after the channel's own
  // disconnecting.
  host.next("stop", Answer::value_(EncodableMap{}));
  testkit::run(channel.stop());
  EXPECT_EQ(names(events), QStringList({"disconnecting", "disconnected"}));
}

// A status call from the host may be a map or a bare string: an empty message keeps the previous
// one, a non-empty one replaces it, and an empty string or a null value becomes error.
TEST_F(ChannelTest, HostCallsSetTheStatus) {
  startWith("connected", "up");
  host.statusChanged(EncodableMap{{"status", "reconnecting"}, {"message", ""}});
  EXPECT_EQ(channel.lastStatus(), VpnStatus::reconnecting);
  EXPECT_EQ(channel.lastMessage(), QStringLiteral("up"));
  host.statusChanged(EncodableMap{{"status", "connected"}, {"message", "back"}});
  EXPECT_EQ(channel.lastMessage(), QStringLiteral("back"));
  host.statusChanged(EncodableValue("disconnected"));
  host.statusChanged(EncodableValue(""));
  host.statusChanged(EncodableValue());
  EXPECT_EQ(names(events),
            QStringList({"reconnecting", "connected", "disconnected", "error", "error"}));
}

// Polls ask the host only outside disconnected and error; in those two states the channel sends no
// status call at all.
TEST_F(ChannelTest, PollSkipsWhenIdleAndAppliesOnlyAChange) {
  testkit::run(channel.poll());  // disconnected: no call
  startWith("error", "failed");
  testkit::run(channel.poll());  // error: no call
  EXPECT_EQ(host.count("status"), 0);

  startWith("connecting", "coming up");
  // A reply with the same status as now emits nothing, and its message, ignored, is not taken
  // either.
  host.next("status", Answer::reply("connecting", "ignored"));
  testkit::run(channel.poll());
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(channel.lastMessage(), QStringLiteral("coming up"));
  host.next("status", Answer::reply("connected", ""));
  testkit::run(channel.poll());
  EXPECT_EQ(names(events), QStringList{"connected"});
  EXPECT_EQ(host.count("status"), 2);

  // One poll in flight at a time.
  host.next("status", Answer::hold());
  auto first = channel.poll();
  testkit::run(channel.poll());
  // The second poll asks nothing while the first is out.
  EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return host.count("status") > 3; }));
  // Two answered polls plus the held one make three; the second poll of this pair returned at once
  // without asking.
  EXPECT_EQ(host.count("status"), 3);
  // Releasing the held answer lets the first poll finish, so the test ends with nothing
  // outstanding.
  host.release("status", Answer::reply("connected", ""));
  testkit::run(std::move(first));
}

// The service counts the engine's attempts while it reconnects: each new
// count is one more reconnecting event; the same answer again is not.
TEST_F(ChannelTest, EachNewReconnectAttemptIsAnEvent) {
  startWith("connected", "up");
  for (const char* message :
       {"OpenVPN is reconnecting (attempt 1).", "OpenVPN is reconnecting (attempt 1).",
        "OpenVPN is reconnecting (attempt 2)."}) {
    host.next("status", Answer::reply("reconnecting", message));
    testkit::run(channel.poll());
  }
  host.next("status", Answer::reply("connected", ""));
  testkit::run(channel.poll());
  // Of the three reconnecting replies, the repeated attempt 1 message adds no event; the change to
  // attempt 2 adds one.
  EXPECT_EQ(names(events), QStringList({"reconnecting", "reconnecting", "connected"}));
}

// While a prepare, start or stop awaits the host, poll returns without asking for status, so no
// status reply can come in before the command's own answer.
TEST_F(ChannelTest, PollWaitsForPreparingAndForCommandsInFlight) {
  // A connect attempt still preparing: the service knows nothing of it yet.
  host.next("prepare", Answer::hold());
  auto preparing = channel.prepare();
  testkit::run(channel.poll());
  EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return host.count("status") > 0; }));
  // A not-implemented prepare still resolves without error, and the start that follows reports its
  // statuses as usual.
  host.release("prepare", Answer::notImplemented());
  testkit::run(std::move(preparing));

  // A start, then a stop, awaiting the service's answer.
  host.next("start", Answer::hold());
  auto starting =
      channel.start({VpnEngine::singBox, QStringLiteral("{}"), {}}, std::nullopt, tokyo());
  testkit::run(channel.poll());
  EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return host.count("status") > 0; }));
  host.release("start", Answer::reply("connected", "up"));
  testkit::run(std::move(starting));

  host.next("stop", Answer::hold());
  auto stopping = channel.stop();
  testkit::run(channel.poll());
  EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return host.count("status") > 0; }));
  host.release("stop", Answer::reply("disconnected", "VPN stopped."));
  testkit::run(std::move(stopping));
  EXPECT_EQ(names(events),
            QStringList({"preparing", "connecting", "connected", "disconnecting", "disconnected"}));
}

// A poll sent while connected is held while something else sets a newer status, then released with
// a stale answer that must be dropped: no event comes from it and its message stale is never
// applied, whether the answer repeats the old status or, as disconnected after a new start,
// differs from both.
TEST_F(ChannelTest, AStalePollAnswerNeverOverwritesANewerStatus) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // runs while the poll is out
    const char* answer;               // the poll's (stale) answer
    QStringList statuses;             // after the poll was sent
  };
  const Case cases[] = {
      {"a stop",
       [&] {
         host.next("stop", Answer::reply("disconnected", "VPN stopped."));
         testkit::run(channel.stop());
       },
       "connected",
       {"disconnecting", "disconnected"}},
      {"a host call",
       [&] {
         host.statusChanged(EncodableMap{{"status", "reconnecting"}});
       },
       "connected",
       {"reconnecting"}},
      {"a new start",
       [&] {
         host.next("start", Answer::reply("connected", "again"));
         testkit::run(
             channel.start({VpnEngine::singBox, QStringLiteral("{}"), {}}, std::nullopt, tokyo()));
       },
       "disconnected",
       {"connecting", "connected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startWith("connected", "up");
    host.next("status", Answer::hold());
    auto polling = channel.poll();
    c.meanwhile();
    host.release("status", Answer::reply(c.answer, "stale"));
    testkit::run(std::move(polling));
    EXPECT_EQ(names(events), c.statuses);
    EXPECT_NE(channel.lastMessage(), QStringLiteral("stale"));
  }
}

// Three failed polls in a row while connected set error, with the failure's message after a fixed
// prefix; the first two change neither status nor message.
TEST_F(ChannelTest, ThreeFailedPollsWhileConnectedSetError) {
  startWith("connected", "up");
  host.always("status",
              Answer::failure("VPN_SERVICE_UNAVAILABLE", "TavrixVpnSvc is not running: x"));
  testkit::run(channel.poll());
  testkit::run(channel.poll());
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(channel.lastMessage(), QStringLiteral("up"));
  testkit::run(channel.poll());
  EXPECT_EQ(names(events), QStringList{"error"});
  EXPECT_EQ(channel.lastMessage(),
            QStringLiteral("VPN service status unavailable: TavrixVpnSvc is not running: x"));

  // While connecting, failures only count (a start does not reset the count;
  // only an answered poll does).
  startWith("connecting", "coming up");
  // The count carries over: three earlier failures plus these four give seven, yet while
  // connecting no error is set.
  for (int i = 0; i < 4; ++i) testkit::run(channel.poll());
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(channel.pollFailures(), 7);
  host.always("status", Answer::reply("connecting", ""));
  testkit::run(channel.poll());
  // One answered poll, even with an unchanged status, sets the count back to zero.
  EXPECT_EQ(channel.pollFailures(), 0);
}

// A manual clock drives the poll timer with a 3 s interval; a second hub keeps this channel apart
// from the fixture's.
TEST_F(ChannelTest, ThePollTimerRunsFromInitialise) {
  tavrix::test::ManualClock clock;
  tavrix::engine::MessengerHub otherHub;
  vpntest::ScriptedHost otherHost{otherHub.host()};
  VpnChannel timed{otherHub.appHandle(), VpnChannel::Options{std::chrono::seconds(3), &clock}};
  // Nine seconds pass before initialise, three intervals' worth, and still no status call is made.
  testkit::run(timed.start({VpnEngine::singBox, QStringLiteral("{}"), {}}, std::nullopt, tokyo()));
  clock.advance(std::chrono::seconds(9));
  EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return otherHost.count("status") > 0; }))
      << "no poll before initialise";

  timed.initialise();
  otherHost.always("status", Answer::reply("connected", ""));
  // After initialise the first tick is due a full interval later: 2999 ms are not enough, and one
  // more millisecond brings exactly one poll.
  clock.advance(std::chrono::milliseconds(2999));
  EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return otherHost.count("status") > 0; }));
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return otherHost.count("status") == 1; }));
  otherHost.always("status", Answer::reply("disconnected", ""));
  // A tick while the first poll's answer is still on its way is skipped, so
  // time goes on until a poll brings the new status.
  EXPECT_TRUE(tavrix::test::PumpUntil([&] {
    clock.advance(std::chrono::seconds(3));
    return timed.lastStatus() == VpnStatus::disconnected;
  }));
  // Idle again: the ticks go on, the calls do not.
  const int calls = otherHost.count("status");
  // Once disconnected, ticks still fire but skip the call, so ten more intervals add no status
  // calls.
  clock.advance(std::chrono::seconds(30));
  EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return otherHost.count("status") != calls; }));
}

// The channel over the real bridge to the real service, which runs the fake
// engine in place of OpenVPN.
class RealServiceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { channel.initialise(); }
  // A profile without tunnel routes: the service starts it without probes.
  VpnStartRequest openVpn() const {
    return {VpnEngine::openVpn,
            QStringLiteral("client\ndev tun\nremote 192.0.2.1 1194\nauth-user-pass\nroute-nopull"),
            QStringLiteral("openvpn")};
  }
  VpnCredentials credentials() const { return {QStringLiteral("10001"), QStringLiteral("pw")}; }

  tavrix::engine::MessengerHub hub;
  vpntest::RealService real{hub.host()};
  // Polls every 100 ms against the real service; no clock is given here.
  VpnChannel channel{hub.appHandle(), VpnChannel::Options{std::chrono::milliseconds(100)}};
  QSignalSpy events{&channel, &VpnChannel::statusEvent};
};

TEST_F(RealServiceChannelTest, ConnectsFollowsTheEngineAndStops) {
  // Explicit waits of 5 s and 30 s bound the real service's prepare and start.
  testkit::run(channel.prepare(), 5000);
  testkit::run(channel.start(openVpn(), credentials(), tokyo()), 30000);
  EXPECT_EQ(names(events), QStringList({"preparing", "connecting", "connected"}));
  EXPECT_EQ(channel.lastMessage(), QStringLiteral("OpenVPN connected."));
  // The credentials reach the engine's runtime directory as username and password, each followed
  // by a newline.
  EXPECT_EQ(tavrix::test::ReadFile(real.runtimeDir() + "/auth-console.txt"), "10001\npw\n");

  // The poll sees the same status and reports nothing new.
  EXPECT_TRUE(tavrix::test::StaysFalseFor(400, [&] { return events.size() != 3; }));

  // The engine dies: the next poll finds the service disconnected.
  ASSERT_EQ(::kill(real.enginePid(), SIGKILL), 0);
  EXPECT_TRUE(tavrix::test::PumpUntil(
      [&] { return channel.lastStatus() == VpnStatus::disconnected; }, 10000));
  EXPECT_EQ(names(events).last(), QStringLiteral("disconnected"));

  // A second start from disconnected connects again, and the events are cleared so that only the
  // stop's pair is checked.
  testkit::run(channel.start(openVpn(), credentials(), tokyo()), 30000);
  events.clear();
  testkit::run(channel.stop(), 15000);
  EXPECT_EQ(names(events), QStringList({"disconnecting", "disconnected"}));
  EXPECT_EQ(channel.lastMessage(), QStringLiteral("VPN stopped."));
}

// The service next to the fake OpenVPN has no sing-box, nor has this machine.
TEST_F(RealServiceChannelTest, TheServiceNamesOpenVpnAlone) {
  // Asked through the real bridge, the service answers a list, which replaces the default of both
  // engines.
  testkit::run(channel.loadEngines(), 10000);
  EXPECT_EQ(channel.installedEngines(), QList<VpnEngine>{VpnEngine::openVpn});
}

TEST_F(RealServiceChannelTest, ARefusedStartCarriesTheServicesMessage) {
  // With openvpn=exit sent to the service's control, the start fails with the service's error
  // code, and its message starts with the engine's early exit.
  real.control("openvpn=exit");
  try {
    testkit::run(channel.start(openVpn(), credentials(), tokyo()), 30000);
    ADD_FAILURE() << "start should fail";
  } catch (const VpnChannelError& e) {
    EXPECT_EQ(e.code(), "VPN_SERVICE_ERROR");
    EXPECT_TRUE(
        QString::fromUtf8(e.what()).startsWith(QStringLiteral("OpenVPN exited before connecting.")))
        << e.what();
  }
  // Bad arguments never reach the service.
  try {
    testkit::run(channel.start(openVpn(), VpnCredentials{}, tokyo()));
    ADD_FAILURE() << "start should fail";
  } catch (const VpnChannelError& e) {
    EXPECT_EQ(e.code(), "VPN_BAD_ARGUMENTS");
    EXPECT_STREQ(e.what(), "start requires engine, config and node.");
  }
}

}  // namespace
