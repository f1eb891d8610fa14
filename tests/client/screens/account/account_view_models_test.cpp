// The sign-in, registration and password-recovery pages' view models over a
// real session against the simulator: the input checks and their messages,
// the outcome of each action, the eye, the code bookkeeping and countdown.
#include "account/recover_password_view_model.h"
#include "account/register_view_model.h"
#include "account/sign_in_view_model.h"
#include "account_fixture.h"
#include "pump_until.h"

namespace accounttest {
namespace {

using tavrix::test::PumpUntil;

// Toasts and "<finished>" in the order a page asked for them.
void record(AccountFormViewModel& vm, QStringList& out) {
  // The lambdas capture out by reference, so the list must outlive the view model's signals; each
  // test keeps both in the same scope.
  QObject::connect(&vm, &AccountFormViewModel::toast, [&out](const QString& t) { out << t; });
  QObject::connect(&vm, &AccountFormViewModel::finished, [&out] { out << "<finished>"; });
}

class AccountPagesTest : public AccountTest {
 protected:
  // Every page test starts from a guest session so that the sign-in cases can check whether the
  // guest was replaced.
  void SetUp() override {
    AccountTest::SetUp();
    client->session().setProfile(testkit::run(client->account().guestLogin()));
  }
};

// The account is trimmed before both the local empty check and the request, but the password is
// not: a password of spaces passes the local check and is rejected by the server. A failed sign-in
// leaves the guest profile in place.
TEST_F(AccountPagesTest, PasswordSignIn) {
  struct Case {
    std::string name;
    QString account, password;
    QStringList want;
    bool wantGuest;
  };
  const std::vector<Case> cases = {
      {"nothing typed", "", "", {"请填写账号和密码"}, true},
      {"account of spaces", "   ", "demo123456", {"请填写账号和密码"}, true},
      {"no password", "demo", "", {"请填写账号和密码"}, true},
      {"password of spaces goes to the server", "demo", "  ", {"登录失败：账号或密码错误"}, true},
      {"wrong password keeps the guest", "demo", "nope", {"登录失败：账号或密码错误"}, true},
      {"signed in", "  demo@tavrix.test ", "demo123456", {"<finished>"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignInViewModel vm(client->session());
    QStringList asked;
    record(vm, asked);
    vm.setFields(c.account, c.password);
    testkit::run(vm.signIn());
    EXPECT_EQ(asked, c.want);
    EXPECT_EQ(client->session().guest(), c.wantGuest);
  }
  // The last login request carried the trimmed account from the successful row.
  EXPECT_EQ(lastForm("/api/user/login").at(0), "account=demo@tavrix.test");
}

// The password starts hidden and each toggle flips it.
TEST_F(AccountPagesTest, TheEyeShowsAndHidesThePassword) {
  SignInViewModel vm(client->session());
  EXPECT_TRUE(vm.passwordHidden());
  vm.toggleEye();
  EXPECT_FALSE(vm.passwordHidden());
  vm.toggleEye();
  EXPECT_TRUE(vm.passwordHidden());
}

// Local checks reject malformed e-mails and a mismatched confirmation before any request. A taken
// address fails on the server's answer, and a successful registration trims the e-mail and invite
// code, shows one toast and then finishes.
TEST_F(AccountPagesTest, Registration) {
  struct Case {
    std::string name;
    QString email, password, confirmation, invite;
    QStringList want;
  };
  const std::vector<Case> cases = {
      {"not an e-mail", "someone", "pw123456", "pw123456", "", {"请填写正确的邮箱和密码"}},
      {"e-mail with a space", "a b@c.de", "pw123456", "pw123456", "", {"请填写正确的邮箱和密码"}},
      {"no password", "a@b.cd", "", "", "", {"请填写正确的邮箱和密码"}},
      {"confirmation differs", "a@b.cd", "pw123456", "pw12345", "", {"两次密码不一致"}},
      {"taken", "demo@tavrix.test", "pw123456", "pw123456", "", {"注册失败：该邮箱已注册"}},
      {"registered",
       " new@tavrix.test ",
       "pw123456",
       "pw123456",
       " R10001 ",
       {"注册成功，已自动登录", "<finished>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegisterViewModel vm(client->session());
    QStringList asked;
    record(vm, asked);
    vm.setFields(c.email, c.password, c.confirmation, c.invite);
    testkit::run(vm.registerAccount());
    EXPECT_EQ(asked, c.want);
  }
  EXPECT_EQ(client->session().displayName(), "new@tavrix.test");
  EXPECT_TRUE(lastForm("/api/user/register").contains("invite_code=R10001"));
}

// A successful guest entry finishes without a toast; with the guest-login fault installed, the
// second attempt toasts the server's message and does not finish.
TEST_F(AccountPagesTest, GuestEntryClosesThePagesOrShowsWhyNot) {
  RegisterViewModel vm(client->session());
  QStringList asked;
  record(vm, asked);
  testkit::run(vm.enterAsGuest());
  sim.addFault({{"path", "/api/user/guest/login"}, {"code", 500}, {"msg", "服务繁忙"}});
  testkit::run(vm.enterAsGuest());
  EXPECT_EQ(asked, QStringList({"<finished>", "游客模式登录失败：服务繁忙"}));
}

// Sending needs an account, and verifying needs an account, a code and a code already sent to that
// same trimmed account. These checks are local, so the first three steps make no request.
TEST_F(AccountPagesTest, CodeSignInNeedsACodeSentToTheSameAccount) {
  RecoverPasswordViewModel vm(client->session());
  QStringList asked;
  record(vm, asked);
  auto step = [&](const QString& account, const QString& code, bool send) {
    asked.clear();
    vm.setFields(account, code);
    testkit::run(send ? vm.sendCode() : vm.verify());
    return asked;
  };

  EXPECT_EQ(step(" ", "", true), QStringList({"请先填写手机号或邮箱"}));
  EXPECT_EQ(step("13800138000", "", false), QStringList({"请填写手机号或邮箱及验证码"}));
  EXPECT_EQ(step("13800138000", "123456", false),
            QStringList({"请先为当前手机号或邮箱发送验证码"}));

  // A failed send starts no countdown.
  sim.addFault({{"path", "/api/user/code"}, {"code", 429}, {"msg", "请求过于频繁"}, {"times", 1}});
  // The fault fires only once; the failed send leaves the button enabled and its label unchanged,
  // so the next send is accepted.
  EXPECT_EQ(step("13800138000", "", true), QStringList({"发送失败：请求过于频繁"}));
  EXPECT_TRUE(vm.sendEnabled());
  EXPECT_EQ(vm.sendLabel(), "发送验证码");

  // A successful send stores the trimmed account as codeAccount and starts a 60-second countdown.
  // A phone-number account adds country_code=86 to the form.
  EXPECT_EQ(step(" 13800138000 ", "", true), QStringList({"验证码已发送"}));
  EXPECT_EQ(vm.codeAccount(), "13800138000");
  EXPECT_EQ(lastForm("/api/user/code"),
            QStringList({"account=13800138000", "action=login", "country_code=86"}));
  EXPECT_EQ(vm.sendLabel(), "60s");
  EXPECT_FALSE(vm.sendEnabled());
  // The send button cannot be pressed during the countdown.
  EXPECT_EQ(step("13800138000", "", true), QStringList());
  // Two requests: the failed send and the successful one; the press during the countdown sent
  // nothing.
  EXPECT_EQ(requestCount("/api/user/code"), 2);

  // A different account fails the local codeAccount match, while the wrong code for the right
  // account is rejected by the server; neither replaces the guest.
  EXPECT_EQ(step("13800138001", "123456", false),
            QStringList({"请先为当前手机号或邮箱发送验证码"}));
  EXPECT_EQ(step("13800138000", "999999", false), QStringList({"验证失败：验证码错误"}));
  EXPECT_TRUE(client->session().guest());
}

// A 10 ms tick makes the 60-step countdown finish in about 600 ms, well within PumpUntil's 5000 ms
// limit. An e-mail account sends no country_code, neither with the code request nor with the login
// that verifies it.
TEST_F(AccountPagesTest, CodeSignInSignsInAndTheCountdownRunsOut) {
  RecoverPasswordViewModel vm(client->session());
  vm.countdown().setTickMs(10);
  QStringList labels;
  QObject::connect(&vm, &RecoverPasswordViewModel::countdownChanged,
                   [&] { labels << vm.sendLabel(); });
  QStringList asked;
  record(vm, asked);
  vm.setFields("demo@tavrix.test", " 123456 ");
  testkit::run(vm.sendCode());
  EXPECT_EQ(lastForm("/api/user/code"), QStringList({"account=demo@tavrix.test", "action=login"}));
  testkit::run(vm.verify());
  EXPECT_EQ(asked, QStringList({"验证码已发送", "验证成功，已登录", "<finished>"}));
  EXPECT_EQ(client->session().displayName(), "demo");
  EXPECT_FALSE(lastForm("/api/user/login").join(' ').contains("country_code"));

  ASSERT_TRUE(PumpUntil([&] { return vm.sendEnabled(); }, 5000));
  // Sixty labels from 60s down to 1s, then one more when the button comes back with its send
  // label.
  ASSERT_EQ(labels.size(), 61);
  EXPECT_EQ(labels.first(), "60s");
  EXPECT_EQ(labels.at(1), "59s");
  EXPECT_EQ(labels.at(59), "1s");
  EXPECT_EQ(labels.last(), "发送验证码");
}

}  // namespace
}  // namespace accounttest
