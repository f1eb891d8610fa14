// The session's account actions against the simulator: the status texts in
// order, the profile after success and after failure, which failures are
// passed on, and the guest entry's stored flag.
#include "account_fixture.h"

namespace accounttest {
namespace {

struct ActionCase {
  std::string name;
  std::function<QCoro::Task<>(SessionController&, tavrix::test::ClientRig&)> run;
  QStringList wantTrail;
  bool wantThrows;
  QString wantAccount;  // display name of the profile afterwards ("guest" keeps the guest)
};

TEST_F(AccountTest, AccountActionsReportProgressAndOutcome) {
  auto codeFor = [](tavrix::test::ClientRig& c, QString account) -> QCoro::Task<QString> {
    const QString action = QStringLiteral("login");
    const std::optional<QString> country = countryCodeFor(account);
    const QString id = co_await c.account().sendVerificationCode(account, action, country);
    co_return id;
  };
  // Code sign-in of the seeded member's mobile number with `code`.
  auto codeSignIn = [codeFor](QString code) {
    return [codeFor, code](SessionController& s, tavrix::test::ClientRig& c) -> QCoro::Task<> {
      const QString mobile = QStringLiteral("13800138000");
      const QString id = co_await codeFor(c, mobile);
      const std::optional<QString> country = QStringLiteral("86");
      co_await s.signInWithCode(mobile, id, code, country);
    };
  };
  const std::vector<ActionCase> cases = {
      {"password sign-in",
       [](SessionController& s, tavrix::test::ClientRig&) {
         return s.signIn("demo", "demo123456");
       },
       {"正在登录", "登录成功"},
       false,
       "demo"},
      {"password sign-in refused",
       [](SessionController& s, tavrix::test::ClientRig&) { return s.signIn("demo", "wrong"); },
       {"正在登录", "登录失败：账号或密码错误"},
       true,
       "guest"},
      {"registration",
       [](SessionController& s, tavrix::test::ClientRig&) {
         return s.registerAccount("fresh@tavrix.test", "pw123456", "");
       },
       {"正在注册", "注册成功"},
       false,
       "fresh@tavrix.test"},
      {"registration refused",
       [](SessionController& s, tavrix::test::ClientRig&) {
         return s.registerAccount("demo@tavrix.test", "pw", "");
       },
       {"正在注册", "注册失败：该邮箱已注册"},
       true,
       "guest"},
      {"code sign-in", codeSignIn("123456"), {"正在验证账号", "验证成功，已登录"}, false, "demo"},
      {"code sign-in refused",
       codeSignIn("999999"),
       {"正在验证账号", "验证失败：验证码错误"},
       true,
       "guest"},
      {"guest entry",
       [](SessionController& s, tavrix::test::ClientRig&) { return s.enterAsGuest(); },
       {"正在登录游客账号", "游客模式登录成功"},
       false,
       "guest"},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    // A guest is signed in; a later start would not make one by itself.
    client->session().setProfile(testkit::run(client->account().guestLogin()));
    testkit::run(prefs->setAutoGuestLoginDisabled(true));
    client->trail().clear();

    // A failed action throws the text it shows.
    const QString failure = failureOf(c.run(client->session(), *client));
    EXPECT_EQ(failure, c.wantThrows ? c.wantTrail.last() : QString());
    EXPECT_EQ(client->trail(), c.wantTrail);
    EXPECT_FALSE(client->session().busy());
    ASSERT_TRUE(client->session().profile());
    if (c.wantAccount == "guest") {
      EXPECT_TRUE(client->session().guest());
    } else {
      EXPECT_EQ(client->session().displayName(), c.wantAccount);
    }
    // Only a successful guest entry lets the next start make a guest again.
    EXPECT_EQ(testkit::run(prefs->autoGuestLoginDisabled()), c.name != "guest entry");
  }
}

TEST_F(AccountTest, GuestEntryFailurePassesTheErrorOnAndKeepsNoProfile) {
  sim.addFault({{"path", "/api/user/guest/login"}, {"code", 500}, {"msg", "服务繁忙"}});
  EXPECT_EQ(failureOf(client->session().enterAsGuest()), "游客模式登录失败：服务繁忙");
  EXPECT_EQ(client->trail(), QStringList({"正在登录游客账号", "游客模式登录失败：服务繁忙"}));
  EXPECT_FALSE(client->session().profile());
  EXPECT_FALSE(client->session().busy());
}

TEST_F(AccountTest, BusyIsSetWhileAnActionRuns) {
  sim.addFault({{"path", "/api/user/login"}, {"delay_ms", 300}});
  bool sawBusy = false;
  QObject::connect(&client->session(), &SessionController::changed, [&] {
    if (client->session().statusText() == "正在登录") sawBusy = client->session().busy();
  });
  testkit::run(client->session().signIn("demo", "demo123456"));
  EXPECT_TRUE(sawBusy);
  EXPECT_FALSE(client->session().busy());
}

}  // namespace
}  // namespace accounttest
