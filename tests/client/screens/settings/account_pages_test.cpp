// The account pages: account settings (each row, deletion and sign-out with
// their confirmations), the password, binding and user-name forms, the
// device list with unbinding, and account protection.
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "pages_fixture.h"
#include "pump_until.h"
#include "screens/settings/account_forms_view_models.h"
#include "screens/settings/bind_contact_view_model.h"
#include "screens/settings/devices_view_model.h"
#include "screens/settings/settings_view_model.h"
#include "screens_testkit.h"

using namespace tavrix::client;
using nlohmann::json;
using tavrix::test::PumpUntil;

namespace {

// Walks every request the simulator logged and, for each one sent to `path`, parses its body as a
// URL query and reads `field` fully decoded. A later match overwrites an earlier one, so the value
// comes from the last such request. It is empty when no request matched or the last one lacked the
// field.
QString lastField(rewards_test::Pages& p, const std::string& path, const QString& field) {
  QString value;
  for (const json& r : p.client.sim.requests()) {
    if (r["path"] != path) continue;
    value = QUrlQuery(QString::fromStdString(r["body"].get<std::string>()))
                .queryItemValue(field, QUrl::FullyDecoded);
  }
  return value;
}

// Each case starts from a fresh fixture whose session holds a profile with the case's mobile and
// e-mail. It taps one account-settings row and checks the page opened and the toast shown. In the
// first case the e-mail is a single space, and the case expects the bind-first toast and no page,
// so a blank e-mail counts as no contact.
TEST(AccountSettingsTest, RowsAndTheirChecks) {
  struct Case {
    const char* name;
    QString mobile, email;  // of the profile
    QString row;
    QString opened;
    QString toast;
  };
  const std::vector<Case> cases = {
      {"password without contact", "", " ", "password", "", "请先绑定手机号或邮箱"},
      {"password with e-mail only", "", "a@b.test", "password", "settings/ChangePasswordScreen",
       ""},
      {"bind mobile", "13800138000", "", "mobile", "settings/BindContactScreen", ""},
      {"bind e-mail", "", "a@b.test", "email", "settings/BindContactScreen", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    UserProfile profile;
    profile.id = 7;
    profile.mobile = k.mobile;
    profile.email = k.email;
    p.client.session->setProfile(profile);
    AccountSettingsViewModel vm(p.pages);
    vm.rowTapped(k.row);
    // An empty `opened` means the tap must open nothing; otherwise exactly that one page is on the
    // stack.
    EXPECT_EQ(p.navigator.names(), k.opened.isEmpty() ? QStringList{} : QStringList{k.opened});
    EXPECT_EQ(p.toasts().join("|"), k.toast);
    // `shown` returns null when no binding page is on the stack, so these checks run only for the
    // two binding cases.
    if (auto* bind = p.navigator.shown<BindContactViewModel>("settings/BindContactScreen")) {
      const bool mobile = k.row == "mobile";
      EXPECT_EQ(bind->title(), mobile ? QStringLiteral("绑定手机号") : QStringLiteral("绑定邮箱"));
      EXPECT_EQ(bind->action(),
                mobile ? QStringLiteral("bind_mobile") : QStringLiteral("bind_email"));
      // Only the mobile page shows what is bound; the e-mail page always starts plain.
      EXPECT_EQ(bind->hasCurrent(), mobile);
      EXPECT_EQ(bind->currentValue(), mobile ? k.mobile : QString());
      EXPECT_EQ(bind->currentCaption(),
                mobile ? QStringLiteral("已绑定手机号") : QStringLiteral("已绑定邮箱"));
      EXPECT_EQ(bind->updateCaption(),
                mobile ? QStringLiteral("更新手机号") : QStringLiteral("更新邮箱"));
      // With a mobile already bound, the hint asks for a new number; the guest test below shows
      // the plain label "手机号" when nothing is bound.
      EXPECT_EQ(bind->targetHint(),
                mobile ? QStringLiteral("请输入新手机号") : QStringLiteral("邮箱"));
    }
  }
}

// Each case signs in the demo account and, when `fault` is not null, makes the simulator fail one
// call. In the failing case, deactivation answers code 1009, and its message appears after
// "注销失败：". The case then opens account settings, preloads the confirmation's answer and taps
// deletion or sign-out.
TEST(AccountSettingsTest, DeletionAndSignOutFollowTheirConfirmations) {
  struct Case {
    const char* name;
    QString row;  // "delete" or "signout"
    bool confirmed;
    json fault;
    bool signedOut;
    int signIns;
    QString toast;
  };
  const std::vector<Case> cases = {
      {"delete declined", "delete", false, nullptr, false, 0, ""},
      {"delete", "delete", true, nullptr, true, 0, ""},
      {"delete fails",
       "delete",
       true,
       {{"path", "/api/user/profile/deactivate"}, {"code", 1009}, {"msg", "有未完成的订单"}},
       false,
       0,
       "注销失败：有未完成的订单"},
      {"sign out declined", "signout", false, nullptr, false, 0, ""},
      {"sign out", "signout", true, nullptr, true, 1, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    p.client.signInDemo();
    if (!k.fault.is_null()) p.client.sim.addFault(k.fault);
    // The view model is opened through the navigator and made with `new`, because `closeToRoot`
    // calls `deleteLater` on every view model on the stack.
    p.navigator.open(Screen::AccountSettings, new AccountSettingsViewModel(p.pages));
    auto* vm = p.navigator.shown<AccountSettingsViewModel>("settings/AccountSettingsScreen");
    // `askConfirm` takes one answer per confirmation in order; each case asks exactly one.
    p.navigator.answers = {k.confirmed};
    if (k.row == "delete") {
      vm->rowTapped("delete");
    } else {
      vm->signOutTapped();
    }
    // The outcome shows, and nothing follows it.
    const auto settled = [&] {
      return !p.client.session->profile().has_value() == k.signedOut &&
             p.navigator.toRoot == (k.signedOut ? 1 : 0) && p.toasts().join("|") == k.toast;
    };
    EXPECT_TRUE(PumpUntil(settled, 3000));
    EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return !settled(); }));
    // `value(0)` is empty when no confirmation was asked, so this also fails if the tap skipped
    // the dialog. Deletion's dialog is marked danger; sign-out's is plain.
    EXPECT_EQ(p.navigator.confirmations.value(0),
              k.row == "delete"
                  ? QStringLiteral("注销账号|账号注销后不可恢复，确认继续？|注销|danger")
                  : QStringLiteral("退出登录|确认退出当前账号？|退出|plain"));
    EXPECT_EQ(!p.client.session->profile().has_value(), k.signedOut);
    EXPECT_EQ(p.navigator.toRoot, k.signedOut ? 1 : 0);
    // Only a confirmed sign-out asks for the sign-in page; a successful deletion signs out without
    // it.
    EXPECT_EQ(p.navigator.signIns, k.signIns);
    // A confirmed deletion sends exactly one deactivation request, even when the server refuses
    // it.
    EXPECT_EQ(p.requestCount("/api/user/profile/deactivate"),
              k.row == "delete" && k.confirmed ? 1 : 0);
    EXPECT_EQ(p.toasts().join("|"), k.toast);
  }
}

// Opens the password page from the account row of the signed-in demo account and submits one pair
// per case. The first two cases end in a local toast. The third expects the refusal message after
// "修改失败：". The fourth passes padded text and then expects sign-out and a return to the root.
TEST(AccountFormsTest, PasswordChange) {
  struct Case {
    const char* name;
    QString password, confirmation;
    QStringList toasts;
    bool signedOut;
  };
  const std::vector<Case> cases = {
      {"empty", "", "", {"请输入新密码"}, false},
      {"mismatch", "abcdef1", "abcdef2", {"两次密码不一致"}, false},
      {"refused", "abc", "abc", {"修改失败：密码至少 6 位"}, false},
      {"changed", " new-pass ", " new-pass ", {"密码修改成功，请重新登录"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    p.client.signInDemo();
    AccountSettingsViewModel settings(p.pages);
    settings.rowTapped("password");
    auto* vm = p.navigator.shown<ChangePasswordViewModel>("settings/ChangePasswordScreen");
    ASSERT_TRUE(vm);
    vm->submit(k.password, k.confirmation);
    // The result is not checked: it only gives a toast that arrives after a request time to show
    // before the checks.
    PumpUntil([&] { return !p.toasts().isEmpty(); }, 3000);
    if (k.signedOut) {
      EXPECT_TRUE(PumpUntil([&] { return !p.client.session->profile().has_value(); }));
      EXPECT_EQ(p.navigator.toRoot, 1);
      // The password is sent with its spaces, " new-pass ", exactly as typed.
      EXPECT_EQ(lastField(p, "/api/reset/pass", "new_password"), k.password);
    } else {
      // For the failing cases, the profile must not disappear during 50 ms of event processing.
      EXPECT_TRUE(tavrix::test::StaysFalseFor(
          50, [&] { return !p.client.session->profile().has_value(); }));
      EXPECT_TRUE(p.client.session->profile().has_value());
      EXPECT_EQ(p.navigator.toRoot, 0);
    }
    // Every case ends with exactly one toast.
    EXPECT_EQ(p.toasts(), k.toasts);
  }
}

// A guest account has no mobile, so the page shows no current value and its hint is the bare
// label. The three calls below fail locally in order: a blank target, a missing code, and a
// confirmation before any code was sent.
TEST(AccountFormsTest, BindingAsksForACodeForTheSameTarget) {
  rewards_test::Pages p;
  p.client.signInGuest();
  AccountSettingsViewModel settings(p.pages);
  settings.rowTapped("mobile");
  auto* vm = p.navigator.shown<BindContactViewModel>("settings/BindContactScreen");
  ASSERT_TRUE(vm);
  EXPECT_FALSE(vm->hasCurrent());
  EXPECT_EQ(vm->targetHint(), QStringLiteral("手机号"));

  vm->sendCode("  ");
  vm->confirmBinding("13900001111", "");
  vm->confirmBinding("13900001111", "123456");
  EXPECT_EQ(p.toasts(),
            (QStringList{"请先填写手机号", "请填写手机号和验证码", "请先为当前手机号发送验证码"}));
  EXPECT_EQ(vm->sendLabel(), QStringLiteral("发送验证码"));

  // The padded number is trimmed before it is remembered, since confirming "13900001111" later is
  // accepted as the same target. Toasts accumulate across the test, so the code-sent toast is the
  // fourth.
  vm->sendCode(" 13900001111 ");
  ASSERT_TRUE(p.waitForToast(4));
  EXPECT_EQ(p.lastToast(), QStringLiteral("验证码已发送"));
  EXPECT_EQ(lastField(p, "/api/user/code", "action"), QStringLiteral("bind_mobile"));
  EXPECT_EQ(lastField(p, "/api/user/code", "country_code"), QStringLiteral("86"));
  EXPECT_FALSE(vm->sendEnabled());
  // Sending starts a 60-second countdown that disables the button and becomes its label; within
  // 2.5 s it must reach 59.
  EXPECT_EQ(vm->sendLabel(), QStringLiteral("60s"));
  EXPECT_TRUE(PumpUntil([&] { return vm->countdown() == 59; }, 2500));
  EXPECT_EQ(vm->sendLabel(), QStringLiteral("59s"));

  // A number other than the one the code went to is refused at once, without a request, as the
  // fifth toast.
  vm->confirmBinding("13900001112", "123456");
  EXPECT_EQ(p.lastToast(), QStringLiteral("请先为当前手机号发送验证码"));
  // This code reaches the simulator, which rejects it; the reason follows "绑定失败：" in the sixth
  // toast.
  vm->confirmBinding("13900001111", "000000");
  ASSERT_TRUE(p.waitForToast(6));
  EXPECT_EQ(p.lastToast(), QStringLiteral("绑定失败：验证码错误"));

  vm->sendCode("13900001111");  // still counting down: nothing is sent
  EXPECT_TRUE(
      tavrix::test::StaysFalseFor(50, [&] { return p.requestCount("/api/user/code") > 1; }));
  EXPECT_EQ(p.requestCount("/api/user/code"), 1);

  // Clearing the log makes the profile-query count below cover only the successful binding.
  p.client.sim.clearLogs();
  // The padded code is accepted after trimming. On success the binding page closes itself, the
  // session's profile gets the new mobile, and the profile is queried once.
  vm->confirmBinding("13900001111", " 123456 ");
  ASSERT_TRUE(p.waitForToast(7));
  EXPECT_EQ(p.lastToast(), QStringLiteral("绑定成功"));
  EXPECT_EQ(p.navigator.names(), QStringList{});
  EXPECT_EQ(p.client.session->profile()->mobile, QStringLiteral("13900001111"));
  EXPECT_EQ(p.requestCount("/api/user/profile/query"), 1);
}

// An e-mail binding omits `country_code` from the code request, and `queryItemValue` gives an
// empty string for an absent key. The first toast is the code-sent one and the second the success.
TEST(AccountFormsTest, EmailBindingSendsNoCountryCode) {
  rewards_test::Pages p;
  p.client.signInGuest();
  AccountSettingsViewModel settings(p.pages);
  settings.rowTapped("email");
  auto* vm = p.navigator.shown<BindContactViewModel>("settings/BindContactScreen");
  vm->sendCode("me@x.test");
  ASSERT_TRUE(p.waitForToast());
  EXPECT_EQ(lastField(p, "/api/user/code", "country_code"), QString());
  vm->confirmBinding("me@x.test", "123456");
  ASSERT_TRUE(p.waitForToast(2));
  EXPECT_EQ(p.lastToast(), QStringLiteral("绑定成功"));
  EXPECT_EQ(p.client.session->profile()->email, QStringLiteral("me@x.test"));
}

// The demo name "demo" is copied to the fixture's clipboard and a blank name is refused locally.
// The first real submit sets the submitting state, so a second submit while it runs sends nothing:
// exactly one update goes out, with the trimmed name.
TEST(AccountFormsTest, UserNameChangeSendsOneRequest) {
  rewards_test::Pages p;
  p.client.signInDemo();
  SettingsViewModel settings(p.pages);
  settings.rowTapped("username");
  auto* vm = p.navigator.shown<ChangeUsernameViewModel>("settings/ChangeUsernameScreen");
  ASSERT_TRUE(vm);
  vm->copyName();
  EXPECT_EQ(p.clipboard, QStringList{"demo"});
  vm->submit("   ");
  EXPECT_EQ(p.lastToast(), QStringLiteral("请输入新用户名"));

  vm->submit(" 新名字 ");
  EXPECT_TRUE(vm->submitting());
  EXPECT_EQ(vm->buttonLabel(), QStringLiteral("提交中…"));
  vm->submit("另一个");
  ASSERT_TRUE(p.waitForToast(3));
  EXPECT_EQ(p.lastToast(), QStringLiteral("用户名修改成功"));
  EXPECT_EQ(p.requestCount("/api/user/profile/update"), 1);
  EXPECT_EQ(lastField(p, "/api/user/profile/update", "username"), QStringLiteral("新名字"));
  EXPECT_EQ(p.navigator.names(), QStringList{});
  // The settings tab's user name follows the change once the request completes.
  EXPECT_TRUE(PumpUntil([&] { return settings.userName() == QStringLiteral("新名字"); }));

  // The name changes only once.
  settings.rowTapped("username");
  vm = p.navigator.shown<ChangeUsernameViewModel>("settings/ChangeUsernameScreen");
  vm->submit("第三个");
  ASSERT_TRUE(p.waitForToast(4));
  // The simulator refuses a second change, and the page leaves the submitting state with its
  // normal label back.
  EXPECT_EQ(p.lastToast(), QStringLiteral("修改失败：用户名只能修改一次"));
  EXPECT_FALSE(vm->submitting());
  EXPECT_EQ(vm->buttonLabel(), QStringLiteral("确认修改"));

  // With an empty current name, copying toasts that there is nothing to copy instead of filling
  // the clipboard.
  ChangeUsernameViewModel nameless(p.pages, QString(), []() -> QCoro::Task<> { co_return; });
  nameless.copyName();
  EXPECT_EQ(p.lastToast(), QStringLiteral("暂无可复制内容"));
}

// A direct login with device "other-machine" gives the demo account a second device before the
// client signs in with its own UUID. The view model is `Loading` as soon as it is built, and the
// allowance is already known then.
TEST(DevicesViewModelTest, ListsMarksThisDeviceAndUnbindsOthers) {
  rewards_test::Pages p;
  // The demo account also signed in on another machine.
  testkit::run(p.client.api->postForm("/api/user/login", {{"account", "demo"},
                                                          {"password", "demo123456"},
                                                          {"os", "pc"},
                                                          {"device_uuid", "other-machine"}}));
  p.client.signInDemo();
  const QString uuid = testkit::run(p.client.prefs->deviceUuid());
  DevicesViewModel vm(p.pages, uuid);
  EXPECT_EQ(vm.state(), DevicesViewModel::State::Loading);
  EXPECT_EQ(vm.allowance(), QStringLiteral("3 台"));
  ASSERT_TRUE(PumpUntil([&] { return vm.state() != DevicesViewModel::State::Loading; }));
  ASSERT_EQ(vm.state(), DevicesViewModel::State::List);
  const QList<QVariantMap> devices = screens_test::modelRows(*vm.devices());
  ASSERT_EQ(devices.size(), 2);
  QVariantMap mine, other;
  // Each row goes to `mine` or `other` by comparing its `uuid` role with this machine's.
  for (const QVariantMap& d : devices) (d["uuid"] == uuid ? mine : other) = d;
  EXPECT_TRUE(mine["current"].toBool());
  EXPECT_FALSE(other["current"].toBool());

  // Tapping this machine's own row asks nothing, which is why the declined tap below leaves
  // exactly one confirmation.
  vm.unbindTapped(uuid);  // never offered, never done
  p.navigator.answers = {false};
  vm.unbindTapped("other-machine");
  EXPECT_TRUE(tavrix::test::StaysFalseFor(
      50, [&] { return p.requestCount("/api/product/del_device") > 0; }));
  EXPECT_EQ(p.requestCount("/api/product/del_device"), 0);
  EXPECT_EQ(p.navigator.confirmations, QStringList{"解绑设备|确认解绑 " + other["name"].toString() +
                                                   "？解绑后该设备需要重新登录。|解绑|plain"});

  // After the confirmed unbind, the list reloads through `Loading` back to `List` with one row.
  // That makes two device-list requests in all, the first load and the reload.
  p.navigator.answers = {true};
  vm.unbindTapped("other-machine");
  ASSERT_TRUE(p.waitForToast());
  EXPECT_EQ(p.lastToast(), QStringLiteral("设备已解绑"));
  ASSERT_TRUE(PumpUntil([&] { return vm.state() == DevicesViewModel::State::List; }));
  EXPECT_EQ(vm.devices()->rowCount(), 1);
  EXPECT_EQ(p.requestCount("/api/cms/devices"), 2);
}

// Each fault has `times` 1, so only the first device-list request is affected. A 500 gives
// `Failed` with the message after "获取设备列表失败："; an envelope with an empty `list` gives `Empty`. The
// reload then gets the demo account's real list.
TEST(DevicesViewModelTest, FailedAndEmptyLists) {
  struct Case {
    const char* name;
    json fault;
    DevicesViewModel::State state;
    QString failure;
  };
  const std::vector<Case> cases = {
      {"failed",
       {{"path", "/api/cms/devices"}, {"code", 500}, {"msg", "服务器繁忙"}, {"times", 1}},
       DevicesViewModel::State::Failed,
       "获取设备列表失败：服务器繁忙"},
      {"empty",
       {{"path", "/api/cms/devices"},
        {"envelope", {{"code", 200}, {"data", {{"list", json::array()}}}}},
        {"times", 1}},
       DevicesViewModel::State::Empty,
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    p.client.signInDemo();
    p.client.sim.addFault(k.fault);
    DevicesViewModel vm(p.pages, "mine");
    ASSERT_TRUE(PumpUntil([&] { return vm.state() != DevicesViewModel::State::Loading; }));
    EXPECT_EQ(vm.state(), k.state);
    EXPECT_EQ(vm.failureText(), k.failure);
    vm.reload();  // the fault was for one request only
    // `reload` switches to `Loading` synchronously, before any event is pumped.
    EXPECT_EQ(vm.state(), DevicesViewModel::State::Loading);
    ASSERT_TRUE(PumpUntil([&] { return vm.state() != DevicesViewModel::State::Loading; }));
    EXPECT_EQ(vm.state(), DevicesViewModel::State::List);
  }
  // A fixture that never signed in has no profile, and the allowance then reads "0 台".
  rewards_test::Pages none;
  EXPECT_EQ(DevicesViewModel(none.pages, "x").allowance(), QStringLiteral("0 台"));
}

// Protection opens one binding page per contact. `shown` returns the last one opened, the e-mail
// page, so the phone page is read from the bottom of the stack.
TEST(AccountProtectionTest, BindingPagesWithoutProfileReload) {
  rewards_test::Pages p;
  p.client.signInGuest();
  AccountProtectionViewModel vm(p.pages);
  vm.phoneTapped();
  vm.emailTapped();
  ASSERT_EQ(p.navigator.names(),
            (QStringList{"settings/BindContactScreen", "settings/BindContactScreen"}));
  auto* email = p.navigator.shown<BindContactViewModel>("settings/BindContactScreen");
  auto* phone = qobject_cast<BindContactViewModel*>(p.navigator.stack[0].vm.data());
  EXPECT_EQ(phone->label(), QStringLiteral("手机号"));
  EXPECT_EQ(phone->action(), QStringLiteral("bind_mobile"));
  EXPECT_FALSE(phone->hasCurrent());
  EXPECT_EQ(email->label(), QStringLiteral("邮箱"));

  p.client.sim.clearLogs();
  email->sendCode("g@x.test");
  ASSERT_TRUE(p.waitForToast());
  email->confirmBinding("g@x.test", "123456");
  ASSERT_TRUE(p.waitForToast(2));
  EXPECT_EQ(p.lastToast(), QStringLiteral("绑定成功"));
  // Unlike binding from account settings, binding from here sends the bind request but no profile
  // query.
  EXPECT_EQ(p.requestCount("/api/user/profile/bind_email"), 1);
  EXPECT_EQ(p.requestCount("/api/user/profile/query"), 0);

  // The e-mail page closed itself on success, leaving the phone page. Opening protection and
  // tapping "later" closes only the protection page, so one binding page remains.
  p.navigator.open(Screen::AccountProtection, new AccountProtectionViewModel(p.pages));
  p.navigator.shown<AccountProtectionViewModel>("rewards/AccountProtectionScreen")->laterTapped();
  EXPECT_EQ(p.navigator.names(), QStringList{"settings/BindContactScreen"});
}

}  // namespace
