// Every account operation against the simulator: what it sends, what it
// keeps, and the server's business error passed on unchanged.
#include "account_fixture.h"
#include "core/api_exception.h"

namespace accounttest {
namespace {

// Each case clears the stored session first, so a user id found afterwards can only come from that
// case's sign-in. The country code is expected for 13800138000 and +8613800138000, but the five-
// and sixteen-digit strings go out without one.
TEST_F(AccountTest, SignInSendsTheCountryCodeOnlyForMobileNumbersAndKeepsTheSession) {
  struct Case {
    std::string name;
    QString account;
    QString password;
    QString wantCountry;  // "" when none is sent
    QString wantError;    // "" when the sign-in succeeds
  };
  // The failing cases still check the form: a refused sign-in must send exactly the fields given,
  // and a password of three spaces must reach the server untrimmed.
  const std::vector<Case> cases = {
      {"e-mail", "demo@tavrix.test", "demo123456", "", ""},
      {"user name", "demo", "demo123456", "", ""},
      {"mobile", "13800138000", "demo123456", "86", ""},
      {"mobile with plus", "+8613800138000", "x", "86", "账号或密码错误"},
      {"five digits is a user name", "12345", "x", "", "账号或密码错误"},
      {"sixteen digits is a user name", "1234567890123456", "x", "", "账号或密码错误"},
      {"password of spaces is sent unchanged", "demo", "   ", "", "账号或密码错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a successful earlier case would leave a user id behind, and the has_value
    // check below would count it for a failing case.
    testkit::run(prefs->clearSession());
    const QString error = failureOf(client->account().login(c.account, c.password));
    EXPECT_EQ(error, c.wantError);

    // The expected order is account, password, the optional country_code, then os and device_uuid.
    // lastForm keeps the body's field order, so a reordered form fails even when it has the same
    // fields.
    QStringList want = {"account=" + c.account, "password=" + c.password};
    if (!c.wantCountry.isEmpty()) want << "country_code=" + c.wantCountry;
    want << "os=pc"
         << "device_uuid=" + device();
    EXPECT_EQ(lastForm("/api/user/login"), want);
    // A user id is stored only on success, so has_value must match whether no error was expected.
    EXPECT_EQ(testkit::run(prefs->userId()).has_value(), c.wantError.isEmpty());
    if (c.wantError.isEmpty()) {
      // Every succeeding case here (e-mail, user name and mobile) must end signed in as id 10001.
      EXPECT_EQ(testkit::run(prefs->userId()), QStringLiteral("10001"));
    }
  }
}

TEST_F(AccountTest, CodeSignInAndRegistrationSendTheirFormsAndKeepTheSession) {
  // The id returned here is the handle later sent as code_uuid. This first request also pins down
  // the /api/user/code form, including country code 86.
  const QString codeId = testkit::run(
      client->account().sendVerificationCode("13900000001", "login", QStringLiteral("86")));
  EXPECT_EQ(lastForm("/api/user/code"),
            QStringList({"account=13900000001", "action=login", "country_code=86"}));

  // A wrong code is the server's error; the right one signs in (a new account).
  EXPECT_EQ(failureOf(client->account().loginWithCode("13900000001", codeId, "000000", "86")),
            "验证码错误");
  // A fresh code is requested after the wrong guess instead of reusing codeId, so the test does
  // not depend on the first id surviving a failed attempt.
  const QString again = testkit::run(
      client->account().sendVerificationCode("13900000001", "login", QStringLiteral("86")));
  const UserProfile coded =
      testkit::run(client->account().loginWithCode("13900000001", again, "123456", "86"));
  EXPECT_EQ(coded.mobile, "13900000001");
  // The code sign-in form carries code_uuid and verify_code in place of password, and country_code
  // still comes before os and device_uuid.
  EXPECT_EQ(lastForm("/api/user/login"),
            QStringList({"account=13900000001", "code_uuid=" + again, "verify_code=123456",
                         "country_code=86", "os=pc", "device_uuid=" + device()}));
  // The token in the returned profile must be the one the preferences now hold, so later calls act
  // as this new account.
  EXPECT_EQ(testkit::run(prefs->readToken()), coded.access_token);

  // Registration: the invite code only when it is not blank.
  const UserProfile fresh =
      testkit::run(client->account().registerAccount("new@tavrix.test", "pw123456", "  "));
  // An invite code of only spaces counts as blank and sends no invite_code. In this form
  // device_uuid comes before os, the reverse of the sign-in form.
  EXPECT_EQ(lastForm("/api/user/register"),
            QStringList({"account=new@tavrix.test", "password=pw123456", "device_uuid=" + device(),
                         "os=pc"}));
  // Registration also stores the new account's id, so the client is signed in as it without a
  // separate login.
  EXPECT_EQ(testkit::run(prefs->userId()), QString::number(*fresh.id));
  // The invite code is trimmed before it is sent: " R10001 " goes out as R10001.
  testkit::run(client->account().registerAccount("two@tavrix.test", "pw123456", " R10001 "));
  EXPECT_TRUE(lastForm("/api/user/register").contains("invite_code=R10001"));
  // Registering an e-mail that is already taken fails with the server's message, passed through
  // unchanged.
  EXPECT_EQ(failureOf(client->account().registerAccount("new@tavrix.test", "pw", "")),
            "该邮箱已注册");
}

TEST_F(AccountTest, CodeRequestNeedsAnAcceptedResultWithACodeId) {
  // Wraps a payload in a success envelope with code 200, so the cases differ only in the data the
  // client has to judge.
  auto answer = [](json data) {
    return json{{"code", 200}, {"msg", "success"}, {"data", std::move(data)}};
  };
  struct Case {
    std::string name;
    json envelope;  // null: the simulator's own answer
    QString want;   // "id" for a code id, else the error
  };
  // In these cases a code id is accepted when result reads as true (1 or "1") and code_uuid is
  // non-empty once trimmed. Otherwise the server's trimmed message is used if there is one, and
  // the client's fixed fallback text if not. A non-200 envelope passes its msg on.
  const std::vector<Case> cases = {
      {"simulator", nullptr, "id"},
      {"result as text 1", answer({{"result", "1"}, {"code_uuid", " c-1 "}}), "id"},
      {"empty code id", answer({{"result", "1"}, {"code_uuid", ""}}), "验证码发送失败，请稍后重试"},
      {"empty code id with a reason", answer({{"result", 1}, {"message", " 太频繁了 "}}),
       "太频繁了"},
      {"refused", answer({{"result", false}, {"code_uuid", "c-2"}, {"message", "账号不能为空"}}),
       "账号不能为空"},
      {"null payload", answer(nullptr), "验证码发送失败，请稍后重试"},
      {"business error",
       {{"code", 429}, {"msg", "请求过于频繁"}, {"data", nullptr}},
       "请求过于频繁"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting per case drops the previous fault and the request log, so the fault and lastForm
    // below see only this case.
    sim.reset();
    if (!c.envelope.is_null()) {
      // times 1 limits the envelope to the single code request this case makes.
      sim.addFault({{"path", "/api/user/code"}, {"envelope", c.envelope}, {"times", 1}});
    }
    try {
      // With no country code, the form checked below has no country_code field at all.
      const QString id = testkit::run(
          client->account().sendVerificationCode("a@b.test", "bind_email", std::nullopt));
      // Reaching here means the call returned, which only the "id" cases expect. The id must also
      // come back trimmed, as " c-1 " shows.
      EXPECT_EQ(c.want, "id");
      EXPECT_FALSE(id.isEmpty());
      EXPECT_EQ(id, id.trimmed());
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), c.want);
    }
    // The form is the same whether the answer was accepted or refused, so it is checked after both
    // branches.
    EXPECT_EQ(lastForm("/api/user/code"), QStringList({"account=a@b.test", "action=bind_email"}));
  }
}

// The operations of a signed-in account: each sends its form; a failing one
// gives the server's message unchanged.
TEST_F(AccountTest, ProfileOperationsSendTheirFormsAndPassBusinessErrorsOn) {
  struct Case {
    std::string name;
    std::string path;
    // run receives the code id and device uuid fetched in each round, because both exist only
    // after signing in and requesting a code.
    std::function<QCoro::Task<>(AccountService&, const QString& codeId, const QString& device)> run;
    QStringList wantForm;
    json fault;  // makes it fail; the message below is expected
  };
  // One shared fault for the three cases whose exact message is not the point.
  const json fail = {{"code", 1009}, {"msg", "操作过于频繁"}};
  const std::vector<Case> cases = {
      {"change password",
       "/api/reset/pass",
       [](AccountService& a, const QString&, const QString&) {
         // The new password keeps its surrounding spaces, unlike the user name below, which is
         // sent trimmed as neo.
         return a.changePassword(" newpass1 ");
       },
       {"new_password= newpass1 "},
       {{"code", 400}, {"msg", "密码至少 6 位"}}},
      {"bind e-mail",
       "/api/user/profile/bind_email",
       [](AccountService& a, const QString& id, const QString&) {
         return a.bindEmail("me@tavrix.test", id, "123456");
       },
       {"email=me@tavrix.test", "code_uuid=<id>", "verify_code=123456"},
       fail},
      {"bind mobile",
       "/api/user/profile/bind_mobile",
       [](AccountService& a, const QString& id, const QString&) {
         return a.bindMobile("13900000002", id, "123456");
       },
       {"mobile=13900000002", "code_uuid=<id>", "verify_code=123456", "country_code=86"},
       fail},
      {"change user name",
       "/api/user/profile/update",
       [](AccountService& a, const QString&, const QString&) { return a.changeUsername("  neo "); },
       {"username=neo"},
       {{"code", 1004}, {"msg", "用户名只能修改一次"}}},
      {"unbind device",
       "/api/product/del_device",
       [](AccountService& a, const QString&, const QString& device) {
         // Unbinds this client's own device, whose uuid is passed in.
         return a.unbindDevice(device);
       },
       {"uuid=<device>"},
       {{"code", 404}, {"msg", "设备不存在"}}},
      {"delete account",
       "/api/user/profile/deactivate",
       [](AccountService& a, const QString&, const QString&) { return a.deactivateAccount(); },
       {},
       fail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs twice, succeeding and then with the fault, and both rounds must send an
    // identical form.
    for (bool failing : {false, true}) {
      sim.reset();
      signInDemo();
      // Only the bind-mobile case uses a phone number as the code target. The country code comes
      // from countryCodeFor for that target.
      QString target = c.name == "bind mobile" ? "13900000002" : "me@tavrix.test";
      const QString codeId = testkit::run(
          client->account().sendVerificationCode(target, "bind", countryCodeFor(target)));
      if (failing) {
        json fault = c.fault;
        fault["path"] = c.path;
        // The path is filled in from the case, so one fault object can serve several paths.
        sim.addFault(fault);
      }
      const QString error = failureOf(c.run(client->account(), codeId, device()));
      // The fault's msg must be the error text exactly: the business message reaches the caller
      // unchanged.
      EXPECT_EQ(error, failing ? QString::fromStdString(c.fault["msg"]) : QString());
      QStringList want = c.wantForm;
      // The placeholders are replaced with this round's code id and device uuid, both fetched
      // after this round's reset and sign-in.
      want.replaceInStrings("<id>", codeId);
      want.replaceInStrings("<device>", device());
      EXPECT_EQ(lastForm(c.path), want);
    }
  }
}

TEST_F(AccountTest, ProfileChangesReachTheServer) {
  signInDemo();
  // The code id requested here is the one bindEmail must send. No country code is given for an
  // e-mail target.
  const QString codeId =
      testkit::run(client->account().sendVerificationCode("me@tavrix.test", "bind_email", {}));
  testkit::run(client->account().bindEmail("me@tavrix.test", codeId, "123456"));
  testkit::run(client->account().changeUsername(" neo "));
  // Reading the profile back from the server proves both changes were stored there. The name " neo
  // " comes back trimmed.
  const UserProfile changed = testkit::run(client->account().queryProfile());
  EXPECT_EQ(changed.email, "me@tavrix.test");
  EXPECT_EQ(changed.username, "neo");

  testkit::run(client->account().changePassword("another1"));
  // After the change, the old password fails and the new one works. Signing in as neo also shows
  // that the rename reached the server.
  EXPECT_EQ(failureOf(client->account().login("neo", "demo123456")), "账号或密码错误");
  testkit::run(client->account().login("neo", "another1"));

  // This device is listed once signed in; unbinding it removes it.
  QList<DeviceRecord> devices = testkit::run(client->account().listDevices());
  // ASSERT stops the test here, because first() below needs a non-empty list.
  ASSERT_FALSE(devices.isEmpty());
  // The signed-in device is expected first in the list and is recognised by comparing with this
  // client's device uuid.
  EXPECT_TRUE(devices.first().isCurrent(device()));
  testkit::run(client->account().unbindDevice(devices.first().uuid));
  // Unbinding removes exactly one entry.
  EXPECT_EQ(testkit::run(client->account().listDevices()).size(), devices.size() - 1);

  // A deleted account cannot sign in again.
  testkit::run(client->account().deactivateAccount());
  // After deactivation, even the current credentials are refused with the wrong-credentials
  // message.
  EXPECT_EQ(failureOf(client->account().login("neo", "another1")), "账号或密码错误");
}

}  // namespace
}  // namespace accounttest
