// SessionController against the simulator: the start-up sequence with its
// status texts, a stored session the server keeps or rejects, the network
// down, failing loads, a session taken over by another device, sign-out.
#include "session/session_controller.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>

#include "client_rig.h"
#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/app_logger.h"
#include "pump_until.h"
#include "testkit.h"

using namespace tavrix::client;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Status text the controller shows when another device has taken over the session. The
// unknown-token, HTTP 401 and code 100 cases expect it, and so do the takeover rounds.
const QString kTakenOver = QStringLiteral("账号已在其他设备登录，请重新登录");

// Finds a header in a request the simulator recorded. Header names are compared case-insensitively
// with strcasecmp, as HTTP header names are. When no name matches it returns "<absent>", so a
// comparison with an expected value fails with a readable value instead of throwing.
std::string header(const json& request, const std::string& name) {
  for (auto it = request["headers"].begin(); it != request["headers"].end(); ++it) {
    if (strcasecmp(it.key().c_str(), name.c_str()) == 0) return it.value().get<std::string>();
  }
  return "<absent>";
}

// Stands in for the VPN controller; its disconnect takes a moment, as the
// host's answer does.
class RecordingVpn : public VpnLink {
 public:
  // Only counts how often the status link starts. A first start expects exactly one.
  QCoro::Task<> startStatusLink() override {
    ++linkStarts;
    co_return;
  }
  // Counts when a disconnect begins and again when it completes after the sleep. A test can then
  // wait for the follow-up work that runs after the disconnect, not just for the call. With
  // failDisconnect set it throws only after counting completion, so the caller's handling of a
  // failed stop can still be observed.
  QCoro::Task<> disconnect() override {
    ++disconnects;
    co_await QCoro::sleepFor(5ms);
    ++disconnectsDone;
    if (failDisconnect) throw std::runtime_error("VPN_STOP_FAILED host went away");
  }
  int linkStarts = 0;
  int disconnects = 0;
  int disconnectsDone = 0;  // what follows a disconnect has run once it counts
  bool failDisconnect = false;
};

// Each test gets a temporary folder, the shared simulator and one MemorySecretStore. The store
// outlives every rig, so a token, flags and preferences stored by one start are seen by the next.
class SessionControllerTest : public ::testing::Test {
 protected:
  // The simulator is one process-wide instance, so it is reset before anything else, or an earlier
  // test's faults and request log would leak in. The log path is set before the first rig exists,
  // so the client writes into this test's folder.
  void SetUp() override {
    sim.reset();
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
    fresh();
  }

  // A client (not started) over the same folder and secret store, as a
  // later start sees them; `prefs` are its preferences.
  tavrix::test::ClientRig& fresh(const QString& baseUrl = {}) {
    rig.reset();
    vpn = std::make_unique<RecordingVpn>();
    auto options = tavrix::test::ClientRig::simOptions(
        dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"), secrets);
    // An empty baseUrl keeps the simulator's address from simOptions. The network-down test passes
    // a closed local port instead.
    if (!baseUrl.isEmpty()) options.apiBaseUrl = baseUrl;
    rig = std::make_unique<tavrix::test::ClientRig>(std::move(options));
    rig->useVpn(vpn.get());
    // Points into the current rig, so it is valid only until the next fresh().
    prefs = &rig->prefs();
    return *rig;
  }

  // Starts a fresh client over what the last one (or the test) stored.
  tavrix::test::ClientRig& start(const QString& baseUrl = {}) {
    tavrix::test::ClientRig& client = fresh(baseUrl);
    // Runs the whole start-up sequence before returning, with 30000 as the limit given to
    // testkit::run. Background work such as the notice fetch may still finish later, hence the
    // pumping elsewhere.
    testkit::run(client.session().initialize(), 30000);
    return client;
  }

  // A later start of the client: fresh objects over the same stored state.
  tavrix::test::ClientRig& restart() { return start(); }

  // Rereads the whole log file on each call, and the file keeps lines from earlier cases. Counts
  // are therefore compared with a count taken before the step under test.
  QString log() const { return testkit::readTextFile(AppLogger::logFilePath()); }
  int logCount(const QString& text) const { return log().count(text); }

  // Counts every recorded request with exactly this path since the last sim.reset() or
  // sim.clearLogs().
  int requestCount(const std::string& path) {
    int n = 0;
    for (const json& r : sim.requests()) n += r["path"] == path ? 1 : 0;
    return n;
  }

  // Walks the recorded requests from the newest, so repeated calls yield the latest one. It
  // returns a null json when none matched.
  json lastRequest(const std::string& path) {
    const json all = sim.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if ((*it)["path"] == path) return *it;
    }
    return json();
  }

  // Both read through the current rig's preferences, so they see what the most recent start
  // stored.
  std::optional<QString> token() { return testkit::run(prefs->readToken()); }
  bool guestDisabled() { return testkit::run(prefs->autoGuestLoginDisabled()); }

  QTemporaryDir dir;
  testkit::Sim& sim = testkit::Sim::get();
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::unique_ptr<RecordingVpn> vpn;
  std::unique_ptr<tavrix::test::ClientRig> rig;  // goes before the stand-in it uses
  Preferences* prefs = nullptr;                  // the client's
};

TEST_F(SessionControllerTest, FirstStartMakesAGuestAccountAndKeepsItsSession) {
  auto& client = start();
  SessionController& s = client.session();

  // Status texts in the order they were set. The empty entries are where the status is cleared
  // after the node load and after the plan load. With nothing stored, the third step is guest
  // creation rather than a profile refresh.
  EXPECT_EQ(client.trail(), QStringList({"正在初始化", "正在读取会话", "正在创建游客账号",
                                         "正在加载节点", "", "正在加载套餐", ""}));
  EXPECT_FALSE(s.busy());
  ASSERT_TRUE(s.profile());
  EXPECT_TRUE(s.guest());
  EXPECT_EQ(s.displayName(), QStringLiteral("游客账号"));
  EXPECT_EQ(token(), s.profile()->access_token);
  EXPECT_EQ(testkit::run(prefs->userId()), QString::number(*s.profile()->id));
  EXPECT_FALSE(guestDisabled());

  // The guest login is a form body built from the device UUID kept in preferences, with every
  // other field empty. Comparing the exact string also pins the field order.
  const json guest = lastRequest("/api/user/guest/login");
  EXPECT_EQ(guest["body"], "device_uuid=" + testkit::run(prefs->deviceUuid()).toStdString() +
                               "&os=pc&shareCode=&channel=&link=&from=&bd_vid=&channel_code="
                               "&channel-url=&api-version=1.0.0");
  EXPECT_FALSE(client.catalog().nodes().isEmpty());
  EXPECT_TRUE(client.catalog().selected());
  EXPECT_EQ(s.products().size(), 5);
  ASSERT_TRUE(s.selectedProduct());
  EXPECT_EQ(s.selectedProduct()->title, QStringLiteral("周卡"));
  // The notice arrives in the background after initialize() returns, so the test pumps until it is
  // set.
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return !s.notice().isEmpty(); }));
  EXPECT_EQ(vpn->linkStarts, 1);
  EXPECT_EQ(vpn->disconnects, 0);
  // Each start-up step writes one INFO line. A count of exactly one shows the guest step ran once.
  EXPECT_EQ(logCount(QStringLiteral("[INFO] App init step: 正在创建游客账号")), 1);
}

TEST_F(SessionControllerTest, StoredSessionIsRefreshedOrEndsAsTheServerSays) {
  struct Case {
    std::string name;
    bool validToken;  // else a token the server never issued
    json fault;       // on the profile query
    QString wantStatus;
    bool wantSignedOut;  // else a profile (the member's or a new guest)
    bool wantGuest;
    QString wantLog;
  };
  // The unknown token, HTTP 401 and code 100 all count as a takeover: the session is signed out,
  // guest login is disabled and no guest request is sent. The 500 is not a takeover: the stored
  // session is logged out at the server and a guest account replaces it.
  const std::vector<Case> cases = {
      {"kept", true, nullptr, "", false, false, {}},
      {"unknown token", false, nullptr, kTakenOver, true, false, {}},
      {"HTTP 401", true, {{"status", 401}, {"body", ""}}, kTakenOver, true, false, {}},
      {"code 100",
       true,
       {{"code", 100}, {"msg", "账号已在其他设备登录"}},
       kTakenOver,
       true,
       false,
       {}},
      {"server error",
       true,
       {{"status", 500}, {"body", ""}},
       "",
       false,
       true,
       "[WARN] profile refresh failed, falling back to guest login: 网络请求失败 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from a clean simulator and clears the disabled flag. A previous takeover
    // round stored that flag, and it would stop a guest fallback.
    sim.reset();
    testkit::run(prefs->remove(QStringLiteral("auto_guest_login_disabled")));
    QString stored = QStringLiteral("tk_never_issued");
    if (c.validToken) {
      // A standalone ApiClient over the same preferences logs in the demo account. The stored
      // token is then one the simulator really issued.
      ApiClient api(ApiClient::optionsFor(prefs, sim.baseUrl()));
      Fields account{{QStringLiteral("account"), QStringLiteral("demo")},
                     {QStringLiteral("password"), QStringLiteral("demo123456")}};
      stored = unwrap(testkit::run(api.postForm(QStringLiteral("/api/user/login"), account)),
                      UserProfile::fromJson)
                   .access_token;
    }
    testkit::run(prefs->saveToken(stored));
    // The path is added here, so the case table lists only what the fault returns.
    if (!c.fault.is_null()) {
      json fault = c.fault;
      fault["path"] = "/api/user/profile/query";
      sim.addFault(fault);
    }
    // Baseline taken because the log file still holds lines from earlier rounds.
    const int invalidated = logCount(QStringLiteral("Session invalidated by another device"));

    auto& client = start();
    SessionController& s = client.session();
    // The rejected call's session hook runs in the background: a takeover
    // ends the session; a kept session stays.
    if (c.wantSignedOut) {
      // The handling of the lost session runs to its end (it stores the
      // flag after the disconnect), so the next case starts from its state.
      EXPECT_TRUE(tavrix::test::PumpUntil(
          [&] { return !s.hasProfile() && !s.busy() && vpn->disconnectsDone == 1; }));
    } else {
      // A kept session must still have its profile 100 later, which catches a background hook that
      // ends it late.
      EXPECT_TRUE(tavrix::test::StaysFalseFor(100, [&] { return !s.hasProfile(); }));
    }

    EXPECT_EQ(s.statusText(), c.wantStatus);
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(s.hasProfile(), !c.wantSignedOut);
    EXPECT_EQ(s.guest(), c.wantGuest);
    // A guest login request is sent only in the fallback case. The simulator was reset this round,
    // so the count covers this start alone.
    EXPECT_EQ(requestCount("/api/user/guest/login"), c.wantGuest ? 1 : 0);
    // The flag and the stored token move in opposite directions: a takeover stores the flag and
    // drops the token.
    EXPECT_EQ(guestDisabled(), c.wantSignedOut);
    EXPECT_EQ(token().has_value(), !c.wantSignedOut);
    if (c.wantSignedOut) {
      // Lines and plans were loaded before the status settled on the takeover.
      EXPECT_TRUE(client.trail().indexOf(QStringLiteral("正在加载套餐")) > 0);
      EXPECT_FALSE(client.catalog().nodes().isEmpty());
      EXPECT_EQ(s.products().size(), 5);
      EXPECT_EQ(logCount(QStringLiteral("Session invalidated by another device")), invalidated + 1);
      EXPECT_EQ(vpn->disconnects, 1);
    }
    if (c.wantGuest) {
      // The fallback ends the old session at the server before creating the guest.
      EXPECT_EQ(requestCount("/api/user/login/logout"), 1);
    }
    if (!c.wantLog.isEmpty()) {
      EXPECT_TRUE(log().contains(c.wantLog));
    }
  }
}

TEST_F(SessionControllerTest, NetworkDownAtStartEndsInAStatusAndALaterStartRecovers) {
  // Two rounds against a closed port: with nothing stored, the guest login fails; with a stored
  // token, the profile refresh fails.
  for (const bool storedToken : {false, true}) {
    SCOPED_TRACE(storedToken ? "stored token" : "first start");
    sim.reset();
    // Drops the previous round's session so the first round really starts with no token.
    testkit::run(prefs->clearSession());
    if (storedToken) testkit::run(prefs->saveToken(QStringLiteral("tk_kept_offline")));
    // A local port nothing listens on, so every request fails to connect.
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(testkit::closedPort());

    auto& offline = start(down);
    // The node request started early fails meanwhile, and is handled.
    EXPECT_TRUE(tavrix::test::StaysFalseFor(100, [&] { return log().contains("uncaught"); }));
    SessionController& s = offline.session();
    ASSERT_FALSE(offline.trail().isEmpty());
    EXPECT_TRUE(offline.trail().last().startsWith(QStringLiteral("账号初始化失败：")))
        << offline.trail().last().toStdString();
    // Longer than the prefix alone, so a reason follows it.
    EXPECT_GT(offline.trail().last().size(), 8);
    // The third status depends on whether a token was stored.
    EXPECT_EQ(offline.trail().at(2), storedToken ? QStringLiteral("正在刷新账号信息")
                                                 : QStringLiteral("正在创建游客账号"));
    EXPECT_FALSE(s.busy());
    EXPECT_FALSE(s.hasProfile());
    EXPECT_TRUE(offline.catalog().nodes().isEmpty());
    EXPECT_FALSE(token());  // a stored session is ended locally
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] auth init failed error=")));
    EXPECT_FALSE(log().contains(QStringLiteral("uncaught")));

    // restart() uses the simulator's address again. With neither a token nor the disabled flag
    // stored, it creates a guest.
    auto& later = restart();
    EXPECT_TRUE(later.session().guest());
    EXPECT_EQ(later.session().statusText(), QString());
    EXPECT_FALSE(later.catalog().nodes().isEmpty());
  }
}

TEST_F(SessionControllerTest, InitializeRunsAgainAfterAFailedStart) {
  // "times" 1 makes only the first guest login fail, so the second initialize() can succeed.
  sim.addFault({{"path", "/api/user/guest/login"}, {"status", 503}, {"body", ""}, {"times", 1}});
  auto& client = start();
  EXPECT_EQ(client.session().statusText(), QStringLiteral("账号初始化失败：网络请求失败 503"));

  // Same controller, no new rig: initialize() can be called again after a failed run and completes
  // the full sequence.
  testkit::run(client.session().initialize());
  EXPECT_TRUE(client.session().guest());
  EXPECT_EQ(client.session().statusText(), QString());
  EXPECT_FALSE(client.catalog().nodes().isEmpty());
  EXPECT_EQ(client.session().products().size(), 5);
}

TEST_F(SessionControllerTest, FailingLoadsLeaveTheirTraces) {
  struct Case {
    std::string name;
    json faults;
    QString wantStatus;
    QString wantLog;
    bool wantNodes;
    bool wantPlans;
  };
  const std::vector<Case> cases = {
      {"plans", json::array({{{"path", "/api/product/list"}, {"status", 500}, {"body", ""}}}),
       "正在加载套餐", "[WARN] plan init failed error=网络请求失败 500", true, false},
      {"nodes",
       json::array({{{"path", "/api/server/node/region"}, {"status", 500}, {"body", ""}},
                    {{"path", "/api/server/node/level"}, {"code", 500}, {"msg", "节点服务繁忙"}}}),
       "", "[WARN] node init failed error=节点服务繁忙", false, true},
      {"notice", json::array({{{"path", "/api/cms/cms/notice"}, {"status", 502}, {"body", ""}}}),
       "", "[WARN] notice fetch failed error=网络请求失败 502", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    testkit::run(prefs->clearSession());  // the simulator forgot the last case's guest
    sim.addFault(c.faults);
    auto& client = start();
    EXPECT_EQ(client.session().statusText(), c.wantStatus);
    EXPECT_FALSE(client.session().busy());
    EXPECT_TRUE(client.session().guest());
    EXPECT_EQ(!client.catalog().nodes().isEmpty(), c.wantNodes);
    EXPECT_EQ(!client.session().products().isEmpty(), c.wantPlans);
    // Notice and node failures may be logged after initialize() returns, so the test pumps for the
    // line.
    EXPECT_TRUE(tavrix::test::PumpUntil([&] { return log().contains(c.wantLog); }))
        << log().toStdString();
  }
}

TEST_F(SessionControllerTest, SessionTakenOverIsHandledOnceHoweverManyCallsFail) {
  auto& client = start();
  SessionController& s = client.session();
  const QString line = QStringLiteral("[WARN] Session invalidated by another device");
  ASSERT_TRUE(s.guest());

  // Rejects two calls made together, then one more once the first two are
  // handled (the `round`th loss of a session).
  auto rejectCalls = [&](int round) {
    // Revokes the session at the simulator, so every following call with the old token is
    // rejected.
    sim.post("/_sim/session/revoke");
    int failures = 0;
    // Counts only ApiExceptions with code 401 and swallows the rest. Three failures at the end
    // therefore mean all three calls were rejected as 401.
    auto refresh = [&]() -> QCoro::Task<> {
      try {
        co_await s.refreshProfile();
      } catch (const ApiException& e) {
        if (e.code() == 401) ++failures;
      }
    };
    auto both = [&]() -> QCoro::Task<> {
      // QCoro tasks start when called, so both requests are sent before either is awaited. Their
      // rejections then overlap.
      auto first = refresh();
      auto second = refresh();
      co_await first;
      co_await second;
    };
    testkit::run(both());
    // Waits until the takeover is handled exactly `round` times in total: one log line and one
    // disconnect per round, even though two calls failed.
    EXPECT_TRUE(tavrix::test::PumpUntil(
        [&] { return logCount(line) == round && vpn->disconnects == round && !s.busy(); }));
    // A third rejected call after handling finishes must not start another round, which the 100
    // window checks.
    testkit::run(refresh());
    EXPECT_TRUE(tavrix::test::StaysFalseFor(
        100, [&] { return logCount(line) > round || vpn->disconnects > round; }));
    EXPECT_EQ(failures, 3);
  };

  rejectCalls(1);
  EXPECT_EQ(logCount(line), 1);
  EXPECT_EQ(vpn->disconnects, 1);
  EXPECT_FALSE(s.hasProfile());
  EXPECT_EQ(s.statusText(), kTakenOver);
  EXPECT_TRUE(guestDisabled());
  EXPECT_FALSE(token());
  EXPECT_FALSE(s.busy());

  // A new session can be lost again; a failing disconnect does not stop the handling.
  s.setProfile(testkit::run(client.account().guestLogin()));
  s.showNotice({ConnectionNotice::Kind::Busy});
  vpn->failDisconnect = true;
  rejectCalls(2);
  EXPECT_EQ(logCount(line), 2);
  const QString failed = QStringLiteral(
      "[WARN] VPN disconnect after session expiry failed error=VPN_STOP_FAILED host went away");
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return logCount(failed) >= 1; }));
  EXPECT_EQ(logCount(failed), 1);
  EXPECT_EQ(vpn->disconnects, 2);
  EXPECT_FALSE(s.hasProfile());
  EXPECT_EQ(s.statusText(), kTakenOver);
}

TEST_F(SessionControllerTest, SignOutClearsTheSessionAndLaterStartsStaySignedOut) {
  struct Case {
    std::string name;
    bool failDisconnect;
    json fault;
    QString wantLog;
  };
  const std::vector<Case> cases = {
      {"clean", false, nullptr, {}},
      {"VPN fails", true, nullptr,
       "[WARN] VPN disconnect during logout failed error=VPN_STOP_FAILED host went away"},
      {"server fails",
       false,
       {{"path", "/api/user/login/logout"}, {"status", 500}, {"body", ""}},
       "[WARN] Server logout failed after local session clear error=网络请求失败 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    testkit::run(prefs->clearSession());
    // The previous round's logout stored the disabled flag, which would stop this start from
    // creating a guest.
    testkit::run(prefs->setAutoGuestLoginDisabled(false));
    auto& client = start();
    // Captured before logout so the logout request's authorization can be matched to the session
    // being ended.
    const QString guestToken = client.session().profile()->access_token;
    if (!c.fault.is_null()) sim.addFault(c.fault);
    vpn->failDisconnect = c.failDisconnect;

    // The local results below hold in all three rounds: a failing VPN stop or a failing server
    // logout only adds a WARN line.
    testkit::run(client.session().logout());
    EXPECT_FALSE(client.session().hasProfile());
    EXPECT_EQ(client.session().statusText(), QStringLiteral("已退出登录"));
    EXPECT_EQ(vpn->disconnects, 1);
    EXPECT_FALSE(token());
    EXPECT_FALSE(testkit::run(prefs->userId()));
    EXPECT_TRUE(guestDisabled());
    // The logout request still carries the ended session's token as a Bearer value.
    EXPECT_EQ(header(lastRequest("/api/user/login/logout"), "authorization"),
              "Bearer " + guestToken.toStdString());
    if (!c.wantLog.isEmpty()) {
      EXPECT_TRUE(log().contains(c.wantLog));
    }

    // Clears faults and the request log, so the guest login count covers only the restart.
    sim.clearFaults();
    sim.clearLogs();
    auto& later = restart();
    EXPECT_FALSE(later.session().hasProfile());
    EXPECT_EQ(requestCount("/api/user/guest/login"), 0);
    // Compared with a first start, the guest creation step is missing, yet nodes and plans still
    // load without a session.
    EXPECT_EQ(later.trail(),
              QStringList({"正在初始化", "正在读取会话", "正在加载节点", "", "正在加载套餐", ""}));
    EXPECT_FALSE(later.catalog().nodes().isEmpty());
  }
}

TEST_F(SessionControllerTest, RefreshProfileReplacesTheProfileOrPassesTheFailureOn) {
  auto& client = start();
  SessionController& s = client.session();
  const QString before = s.profile()->free_trial_expired;

  const UserProfile refreshed = testkit::run(s.refreshProfile());
  EXPECT_EQ(refreshed.id, s.profile()->id);
  // The refreshed profile keeps the same id and trial field, so the stored profile was replaced by
  // matching data.
  EXPECT_EQ(s.profile()->free_trial_expired, before);

  // A code 500 answer makes refreshProfile throw with the server's msg, while the current guest
  // profile is kept.
  sim.addFault({{"path", "/api/user/profile/query"}, {"code", 500}, {"msg", "服务繁忙"}});
  try {
    testkit::run(s.refreshProfile());
    ADD_FAILURE() << "refreshProfile succeeded";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("服务繁忙"));
  }
  EXPECT_TRUE(s.guest());
}

TEST_F(SessionControllerTest, CatalogueStatusReachesTheSession) {
  auto& client = start();
  const Node advanced{103, QStringLiteral("香港 高级"), 1, {}, {}};
  // The catalogue refuses this node, and the status text it sets shows up on the session.
  EXPECT_FALSE(client.catalog().selectNode(advanced));
  EXPECT_EQ(client.session().statusText(), QStringLiteral("暂不支持高级节点"));
}

}  // namespace
