// The settings tab: its header for each kind of profile, where every row
// leads (and the messages when the data behind a row cannot be loaded), and
// the desktop switches.
#include "screens/settings/settings_view_model.h"

#include <gtest/gtest.h>

#include <memory>

#include "pages_fixture.h"
#include "pump_until.h"
#include "screens/commerce/purchase_view_model.h"
#include "screens/rewards/app_info_view_model.h"
#include "screens/rewards/daily_sign_in_view_model.h"
#include "screens/rewards/invite_view_model.h"
#include "screens/rewards/orders_view_model.h"
#include "screens/settings/account_forms_view_models.h"
#include "screens/settings/devices_view_model.h"

using namespace tavrix::client;
using nlohmann::json;
using tavrix::test::PumpUntil;

namespace {

// A profile marked guest with no token and no id, set straight on the session. Its name reads as
// guest, while the view model counts it as signed out.
UserProfile bareGuest() {
  UserProfile guest;
  guest.is_guest = 1;
  return guest;
}

// who picks the session: none, guest, demo member, or the bare guest profile. The plan line is
// never empty and shows the no-plan text when signed out. Tapping the name copies it, with a
// toast, only when signed in. The profile button opens account settings when signed in and
// otherwise asks for sign-in once. Buy switches to the purchase tab once in every case.
TEST(SettingsViewModelTest, HeaderForEachProfile) {
  struct Case {
    const char* name;
    int who;  // 0 none, 1 guest, 2 member, 3 guest profile without token and id
    QString userName;
    bool signedIn;
    QString button;
    QString copied;  // clipboard after tapping the name
  };
  const std::vector<Case> cases = {
      {"signed out", 0, "未登录", false, "注册并激活账号", ""},
      {"guest", 1, "游客账号", true, "查看个人信息", "游客账号"},
      {"member", 2, "demo", true, "查看个人信息", "demo"},
      {"guest without token and id", 3, "游客账号", false, "注册并激活账号", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    if (k.who == 1) p.client.signInGuest();
    if (k.who == 2) p.client.signInDemo();
    if (k.who == 3) p.client.session->setProfile(bareGuest());
    SettingsViewModel vm(p.pages);
    EXPECT_EQ(vm.userName(), k.userName);
    EXPECT_EQ(vm.signedIn(), k.signedIn);
    EXPECT_EQ(vm.profileButtonText(), k.button);
    EXPECT_EQ(vm.planLine().isEmpty(), false);
    if (k.who == 0) {
      EXPECT_EQ(vm.planLine(), QStringLiteral("暂无套餐"));
    }

    vm.nameTapped();
    EXPECT_EQ(p.clipboard.join(""), k.copied);
    EXPECT_EQ(p.lastToast(), k.copied.isEmpty() ? QString() : QStringLiteral("用户名已复制"));

    vm.profileButtonTapped();
    EXPECT_EQ(p.navigator.signIns, k.signedIn ? 0 : 1);
    EXPECT_EQ(p.navigator.names(),
              k.signedIn ? QStringList{"settings/AccountSettingsScreen"} : QStringList{});
    vm.buyTapped();
    EXPECT_EQ(p.navigator.purchaseTabs, 1);
  }
}

// Rows that load data first open their page once it arrives. When the request fails, they show a
// toast of a fixed prefix followed by the server's msg.
TEST(SettingsViewModelTest, RowsOpenTheirPagesOrSayWhyNot) {
  struct Case {
    const char* name;
    QString row;
    int who;         // 1 guest, 2 member, 3 guest profile without token and id
    json fault;      // null for none
    bool chatAsset;  // the support chat page is laid out
    QString opened;  // page or dialog name, empty for none
    QString toast;   // prefix of the message, empty for none
  };
  // Each failing case copies this 500 fault and adds the path of the request its row makes.
  const json down = {{"code", 500}, {"msg", "服务器繁忙"}};
  auto failing = [&](const char* path) {
    json f = down;
    f["path"] = path;
    return f;
  };
  // The user-name row with the bare guest opens nothing and counts a sign-in request instead.
  // Support launches the chat page when it is laid out and toasts otherwise.
  const std::vector<Case> cases = {
      {"sign", "sign", 1, nullptr, false, "rewards/DailySignInDialog", ""},
      {"sign fails", "sign", 1, failing("/api/user/sign/info"), false, "",
       "获取签到信息失败：服务器繁忙"},
      {"user name as guest", "username", 3, nullptr, false, "", ""},
      {"user name", "username", 2, nullptr, false, "settings/ChangeUsernameScreen", ""},
      {"invite", "invite", 1, nullptr, false, "rewards/InviteCentreScreen", ""},
      {"invite fails", "invite", 1, failing("/api/user/profile/shareInfo"), false, "",
       "获取邀请码失败：服务器繁忙"},
      {"orders", "orders", 2, nullptr, false, "rewards/OrdersScreen", ""},
      {"orders fail", "orders", 2, failing("/api/order/my/history"), false, "",
       "获取订单失败：服务器繁忙"},
      {"devices", "devices", 2, nullptr, false, "settings/DevicesScreen", ""},
      {"support", "support", 1, nullptr, true, "", ""},
      {"support without its page", "support", 1, nullptr, false, "", "客服入口暂不可用"},
      {"account protection", "antiloss", 1, nullptr, false, "rewards/AccountProtectionScreen", ""},
      {"about", "about", 1, nullptr, false, "rewards/AppInfoScreen", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    if (k.who == 1) p.client.signInGuest();
    if (k.who == 2) p.client.signInDemo();
    if (k.who == 3) p.client.session->setProfile(bareGuest());
    if (!k.fault.is_null()) p.client.sim.addFault(k.fault);
    // Writing the chat asset lets the support row find its page, and the launch checked below must
    // then be a local file.
    if (k.chatAsset) p.client.writeChatAsset("<p>客服</p>");
    SettingsViewModel vm(p.pages);
    vm.screenShown();
    vm.rowTapped(k.row);
    // The outcome shows, and nothing follows it.
    const auto settled = [&] {
      // The navigator must hold just the expected page and the toasts must read exactly the
      // expected text. StaysFalseFor keeps that true for 50 ms, so a late page or message fails.
      return p.navigator.names() == (k.opened.isEmpty() ? QStringList{} : QStringList{k.opened}) &&
             p.toasts().join("|") == k.toast;
    };
    EXPECT_TRUE(PumpUntil(settled, 3000));
    EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return !settled(); }));
    EXPECT_EQ(p.navigator.names(), k.opened.isEmpty() ? QStringList{} : QStringList{k.opened});
    EXPECT_EQ(p.toasts().join("|"), k.toast);
    if (k.row == "username" && k.who == 3) {
      EXPECT_EQ(p.navigator.signIns, 1);
    }
    if (k.row == "support" && k.chatAsset) {
      ASSERT_EQ(p.client.launcher.launched.size(), 1);
      EXPECT_TRUE(p.client.launcher.launched[0].isLocalFile());
    }
  }
}

TEST(SettingsViewModelTest, RowsOpenNothingOnceTheTabIsLeft) {
  // The view model outlives the tab's screen: a page whose data arrives after
  // the screen went (or was shown anew) stays closed, and so does its message.
  struct Case {
    const char* row;
    const char* path;  // the request the row waits for
    bool fails;
  };
  const std::vector<Case> rows = {
      {"sign", "/api/user/sign/info", false},
      {"sign", "/api/user/sign/info", true},
      {"invite", "/api/user/profile/shareInfo", false},
      {"invite", "/api/user/profile/shareInfo", true},
      {"orders", "/api/order/my/history", false},
      {"orders", "/api/order/my/history", true},
  };
  // Each row is tried with the tab only gone, and with it gone and shown again. A new showing does
  // not revive a tap made before the tab left.
  for (const bool shownAgain : {false, true}) {
    for (const Case& k : rows) {
      SCOPED_TRACE(std::string(k.row) + (k.fails ? " failing" : "") +
                   (shownAgain ? ", shown again" : ", gone"));
      rewards_test::Pages p;
      p.client.signInDemo();
      if (k.fails) p.client.sim.addFault({{"path", k.path}, {"code", 500}, {"msg", "服务器繁忙"}});
      SettingsViewModel vm(p.pages);
      vm.screenShown();
      vm.rowTapped(k.row);
      vm.screenGone();
      if (shownAgain) vm.screenShown();
      // The request still goes out exactly once. Its answer, success or 500, must open nothing and
      // show no toast for 100 ms.
      EXPECT_TRUE(PumpUntil([&] { return p.requestCount(k.path) == 1; }));
      EXPECT_TRUE(tavrix::test::StaysFalseFor(
          100, [&] { return !p.navigator.stack.empty() || !p.toasts().isEmpty(); }));
    }
  }
}

// The purchase tab reaches the invite centre through the opener it is given, and the settings tab
// through its row. Either way there is exactly one shareInfo request. When the asking screen goes
// first, neither the page nor the failure toast appears.
TEST(InviteCentreTest, OpensFromTheSettingsRowAndThePurchaseBanner) {
  struct Case {
    const char* name;
    bool fromBanner;
    bool fails;
    bool leave;  // the screen that asked goes while the data loads
    bool opened;
    QString toast;
  };
  const std::vector<Case> cases = {
      {"settings row", false, false, false, true, ""},
      {"settings row fails", false, true, false, false, "获取邀请码失败：服务器繁忙"},
      {"settings tab left", false, false, true, false, ""},
      {"purchase banner", true, false, false, true, ""},
      {"purchase banner fails", true, true, false, false, "获取邀请码失败：服务器繁忙"},
      {"purchase tab left", true, false, true, false, ""},
      {"purchase tab left, failing", true, true, true, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    p.client.signInGuest();
    if (k.fails)
      p.client.sim.addFault(
          {{"path", "/api/user/profile/shareInfo"}, {"code", 500}, {"msg", "服务器繁忙"}});
    InviteCentreOpener invites(p.pages);
    SettingsViewModel settings(p.pages);
    settings.screenShown();
    PurchaseViewModel purchase(*p.client.session, &invites);
    purchase.screenShown();
    if (k.fromBanner) {
      purchase.inviteTapped();
      if (k.leave) purchase.screenGone();
    } else {
      settings.rowTapped("invite");
      if (k.leave) settings.screenGone();
    }
    // The whole expected stack, the invite page or nothing, compared as one list by settled.
    const QStringList opened = k.opened ? QStringList{"rewards/InviteCentreScreen"} : QStringList{};
    const auto settled = [&] {
      return p.requestCount("/api/user/profile/shareInfo") == 1 && p.navigator.names() == opened &&
             p.toasts().join("|") == k.toast;
    };
    EXPECT_TRUE(PumpUntil(settled, 3000));
    EXPECT_TRUE(tavrix::test::StaysFalseFor(100, [&] { return !settled(); }));
    if (k.opened) {
      auto* page = p.navigator.shown<InviteViewModel>("rewards/InviteCentreScreen");
      ASSERT_TRUE(page);
      // The opened page carries the guest's invite code from the simulator.
      EXPECT_FALSE(page->inviteCode().isEmpty());
    }
  }
}

// Nothing closes, so each opened page stacks on the last and the stack size counts them. About and
// devices get the stored device uuid. The sign row reads the sign state afresh on each tap, so
// after a sign-in the second dialog reports signedToday.
TEST(SettingsViewModelTest, OpenedPagesGetTheirData) {
  rewards_test::Pages p;
  p.client.signInDemo();
  SettingsViewModel vm(p.pages);
  vm.screenShown();
  const QString uuid = testkit::run(p.client.prefs->deviceUuid());

  vm.rowTapped("about");
  ASSERT_TRUE(PumpUntil([&] { return p.navigator.stack.size() == 1; }));
  EXPECT_EQ(p.navigator.shown<AppInfoViewModel>("rewards/AppInfoScreen")->deviceUuid(), uuid);
  vm.rowTapped("devices");
  ASSERT_TRUE(PumpUntil([&] { return p.navigator.stack.size() == 2; }));
  EXPECT_EQ(p.navigator.shown<DevicesViewModel>("settings/DevicesScreen")->deviceUuid(), uuid);
  // No pump: this page opens at once with the current name, so the stack is already 3 before the
  // sign row.
  vm.rowTapped("username");
  EXPECT_EQ(
      p.navigator.shown<ChangeUsernameViewModel>("settings/ChangeUsernameScreen")->currentName(),
      QStringLiteral("demo"));
  vm.rowTapped("sign");
  ASSERT_TRUE(PumpUntil([&] { return p.navigator.stack.size() == 4; }));
  EXPECT_FALSE(p.navigator.shown<DailySignInViewModel>("rewards/DailySignInDialog")->signedToday());
  testkit::run(p.client.rewards->signIn());
  vm.rowTapped("sign");
  ASSERT_TRUE(PumpUntil([&] { return p.navigator.stack.size() == 5; }));
  EXPECT_TRUE(p.navigator.shown<DailySignInViewModel>("rewards/DailySignInDialog")->signedToday());
}

// Only real changes notify: autostart on and auto-connect off make two, and the log export adds
// none. Signing out notifies again and puts the header back to the signed-out texts.
TEST(SettingsViewModelTest, DesktopSwitchesAndSignOutRedrawTheHeader) {
  rewards_test::Pages p;
  p.client.signInDemo();
  SettingsViewModel vm(p.pages);
  int changes = 0;
  QObject::connect(&vm, &SettingsViewModel::changed, [&] { ++changes; });

  vm.setAutostart(true);
  vm.setAutoConnect(false);
  vm.setAutoConnect(false);  // no change, no notification
  vm.exportLogs();
  EXPECT_TRUE(p.desktop.autostart);
  EXPECT_FALSE(p.desktop.autoConnect);
  EXPECT_TRUE(vm.autostart());
  EXPECT_FALSE(vm.autoConnect());
  EXPECT_EQ(p.desktop.exports, 1);
  EXPECT_EQ(changes, 2);

  testkit::run(p.client.session->logout());
  EXPECT_GT(changes, 2);
  EXPECT_EQ(vm.userName(), QStringLiteral("未登录"));
  EXPECT_EQ(vm.planLine(), QStringLiteral("暂无套餐"));
  EXPECT_EQ(vm.profileButtonText(), QStringLiteral("注册并激活账号"));
}

}  // namespace
