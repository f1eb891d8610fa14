// The home screen's rules, with the session, the catalogue and the VPN
// controller reduced to values the test sets and actions it records.
#include "screens/home/home_view_model.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDateTime>
#include <QQuickItem>
#include <QSignalSpy>

#include "pump_until.h"
#include "screens/components/toast_controller.h"
#include "screens/home/home_texts.h"
#include "screens_rig.h"
#include "screens_testkit.h"

namespace tavrix::client {
namespace {

using namespace screens_test;

// Expected clock texts for elapsed seconds: minutes and seconds below an hour, with hours added
// from 3600 on and allowed past two digits. For example, 3723 is 1 h 2 min 3 s, so "01:02:03";
// 360000 is exactly 100 h, so "100:00:00"; a negative count reads as "00:00".
TEST(HomeTextsTest, ElapsedTime) {
  const struct {
    qint64 seconds;
    const char* text;
  } cases[] = {{-5, "00:00"},      {0, "00:00"},       {425, "07:05"},        {3599, "59:59"},
               {3600, "01:00:00"}, {3723, "01:02:03"}, {360000, "100:00:00"}, {359999, "99:59:59"}};
  for (const auto& c : cases) EXPECT_EQ(elapsedText(c.seconds), QString::fromUtf8(c.text));
}

// For each status: the caption the connect control shows for a given label, whether it takes taps,
// and whether it shows as busy. A non-empty label wins only for connected and reconnecting.
// Disconnecting is neither tappable nor busy. Error reads like disconnected whatever its label.
TEST(HomeTextsTest, CaptionTappableAndBusyByStatus) {
  const struct {
    VpnStatus status;
    const char* label;
    const char* caption;
    bool tappable;
    bool busy;
  } cases[] = {
      {VpnStatus::connected, "07:05", "07:05", true, false},
      {VpnStatus::connected, "", "已连接", true, false},
      {VpnStatus::disconnecting, "x", "断开中", false, false},
      {VpnStatus::preparing, "x", "连接中", false, true},
      {VpnStatus::connecting, "", "连接中", false, true},
      {VpnStatus::reconnecting, "重试中(3)", "重试中(3)", false, true},
      {VpnStatus::reconnecting, "", "重试中", false, true},
      {VpnStatus::error, "连接超时", "未连接", true, false},
      {VpnStatus::disconnected, "", "未连接", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(connectCaption(c.status, QString::fromUtf8(c.label)), QString::fromUtf8(c.caption));
    EXPECT_EQ(connectTappable(c.status), c.tappable);
    EXPECT_EQ(connectBusy(c.status), c.busy);
  }
}

// Each row gives the profile, the state the rig reports after its toggle, and what one tap must
// produce: toggles, plan dialog, congestion sheet, toast text and switches to the settings tab.
// Signed out and an expired plan stop before any toggle. After a toggle, the failure text chooses
// between the plan dialog, the congestion sheet, a toast of that text, or nothing when the text is
// empty.
TEST(HomeViewModelTest, ConnectAction) {
  // What a tap leads to, from the profile and the attempt's outcome.
  const struct {
    const char* name;
    std::optional<UserProfile> profile;
    std::optional<VpnState> outcome;
    int toggles;
    bool planDialog;
    bool congestion;
    const char* toast;
    int settingsTabs;
  } cases[] = {
      {"signed out", std::nullopt, std::nullopt, 0, false, false, "请先登录或注册账号", 1},
      {"expired plan", paidProfile(QStringLiteral("2020-01-01 00:00:00")), std::nullopt, 0, true,
       false, "", 0},
      {"connects", paidProfile(kFuture), state(VpnStatus::connected), 1, false, false, "", 0},
      {"plan text", paidProfile(kFuture),
       state(VpnStatus::error, QStringLiteral("套餐已过期，请先购买套餐")), 1, true, false, "", 0},
      {"expired text", paidProfile(kFuture), state(VpnStatus::error, QStringLiteral("账号已过期")),
       1, true, false, "", 0},
      {"超时", paidProfile(kFuture),
       state(VpnStatus::error, QStringLiteral("连接超时，请切换线路")), 1, false, true, "", 0},
      {"timeout", paidProfile(kFuture), state(VpnStatus::error, QStringLiteral("engine timeout")),
       1, false, true, "", 0},
      {"other failure", paidProfile(kFuture),
       state(VpnStatus::error, QStringLiteral("认证失败，请联系客服")), 1, false, false,
       "认证失败，请联系客服", 0},
      {"empty failure", paidProfile(kFuture), state(VpnStatus::error), 1, false, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each row, so every counter and spy starts at zero.
    HomeRig rig;
    rig.profile = c.profile;
    rig.afterToggle = c.outcome;
    // The tap's checks depend on the profile, so the view model must read the value set just above
    // before the tap.
    rig.vm->refresh();
    QSignalSpy plan(rig.vm.get(), &HomeViewModel::planExpiredRequested);
    QSignalSpy congestion(rig.vm.get(), &HomeViewModel::congestionRequested);
    rig.vm->connectTapped();
    // The tap's follow-up has run once every expected effect showed; then no
    // second sheet may follow.
    EXPECT_TRUE(test::PumpUntil([&] {
      return rig.toggles == c.toggles && plan.count() == (c.planDialog ? 1 : 0) &&
             congestion.count() == (c.congestion ? 1 : 0) &&
             rig.toasts.text() == QString::fromUtf8(c.toast) && rig.settingsTabs == c.settingsTabs;
    }));
    // Twenty more milliseconds of pumping must bring no second congestion sheet. If PumpUntil
    // timed out, the exact checks below show which effect differed.
    EXPECT_TRUE(test::StaysFalseFor(20, [&] { return congestion.count() > 1; }));
    EXPECT_EQ(rig.toggles, c.toggles);
    EXPECT_EQ(plan.count(), c.planDialog ? 1 : 0);
    // One sheet, though both the listener and the action saw the timeout.
    EXPECT_EQ(congestion.count(), c.congestion ? 1 : 0);
    EXPECT_EQ(rig.toasts.text(), QString::fromUtf8(c.toast));
    EXPECT_EQ(rig.settingsTabs, c.settingsTabs);
  }
}

// Taps in each busy status must reach the controller zero times. Once connected, a tap toggles
// once. The caption is read with no pumping, so in this rig the toggle and the new "未连接" caption
// both land within connectTapped itself.
TEST(HomeViewModelTest, InertWhileBusyAndDisconnectsWhenConnected) {
  HomeRig rig;
  for (VpnStatus busy : {VpnStatus::preparing, VpnStatus::connecting, VpnStatus::disconnecting,
                         VpnStatus::reconnecting}) {
    rig.setVpn(state(busy));
    rig.vm->connectTapped();
  }
  EXPECT_EQ(rig.toggles, 0);
  rig.setVpn(state(VpnStatus::connected));
  rig.afterToggle = state(VpnStatus::disconnected);
  rig.vm->connectTapped();
  EXPECT_EQ(rig.toggles, 1);
  EXPECT_EQ(rig.vm->caption(), QStringLiteral("未连接"));
}

TEST(HomeViewModelTest, ElapsedCaptionTicksWhileConnected) {
  HomeRig rig;
  VpnState up = state(VpnStatus::connected);
  // connectedAt lies 3598 s (59 min 58 s) before the fake clock's now, so the caption starts at
  // "59:58". Two one-second advances carry it across the hour to "01:00:00".
  up.connectedAt = rig.clock.now().addSecs(-(59 * 60 + 58));
  rig.setVpn(up);
  EXPECT_TRUE(rig.vm->ticking());
  EXPECT_EQ(rig.vm->caption(), QStringLiteral("59:58"));
  QSignalSpy caption(rig.vm.get(), &HomeViewModel::captionChanged);
  QSignalSpy changed(rig.vm.get(), &HomeViewModel::changed);
  // Advancing the fake clock drives the tick with no real waiting, and each second must emit
  // captionChanged exactly once.
  rig.clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(caption.count(), 1) << "one tick a second";
  EXPECT_EQ(rig.vm->caption(), QStringLiteral("59:59"));
  rig.clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(caption.count(), 2);
  EXPECT_EQ(changed.count(), 0) << "a tick reads nothing but the caption again";
  EXPECT_EQ(rig.vm->caption(), QStringLiteral("01:00:00"));

  // Nobody sees it with the window hidden or on another tab: no tick. Back
  // in view, the caption is read afresh at once.
  rig.vm->setWindowShown(false);
  EXPECT_FALSE(rig.vm->ticking());
  // While hidden, five fake seconds pass with no captionChanged. On showing again, the caption is
  // re-read at once (count 3) and reflects all 3605 s, "01:00:05".
  rig.clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(caption.count(), 2);
  rig.vm->setWindowShown(true);
  EXPECT_EQ(caption.count(), 3);
  EXPECT_EQ(rig.vm->caption(), QStringLiteral("01:00:05"));
  // Leaving the screen stops the tick just as hiding the window does. Showing the screen again
  // restarts it, since the status is still connected.
  rig.vm->screenGone();
  EXPECT_FALSE(rig.vm->ticking());
  rig.vm->screenShown();
  EXPECT_TRUE(rig.vm->ticking());

  // Any status other than connected stops the tick.
  rig.setVpn(state(VpnStatus::disconnected));
  EXPECT_FALSE(rig.vm->ticking());
}

// Two timeout errors in a row, one worded in Chinese and one in English, must give one sheet while
// it is open. After the user switches line and the sheet closes, a later timeout may open a second
// one.
TEST(HomeViewModelTest, ListenerOpensOneCongestionSheetAtATime) {
  HomeRig rig;
  QSignalSpy congestion(rig.vm.get(), &HomeViewModel::congestionRequested);
  rig.setVpn(state(VpnStatus::error, QStringLiteral("连接超时，请切换线路")));
  rig.setVpn(state(VpnStatus::error, QStringLiteral("connect timeout")));
  ASSERT_TRUE(test::PumpUntil([&] { return congestion.count() == 1; }));
  EXPECT_TRUE(test::StaysFalseFor(20, [&] { return congestion.count() > 1; }));
  EXPECT_TRUE(rig.vm->congestionPromptOpen());

  // The switch is counted by the rig. Closing the sheet clears congestionPromptOpen, which is what
  // lets the next timeout open another.
  rig.vm->switchLineTapped();
  rig.vm->congestionClosed();
  EXPECT_EQ(rig.switches, 1);
  rig.setVpn(state(VpnStatus::error, QStringLiteral("连接超时")));
  EXPECT_TRUE(test::PumpUntil([&] { return congestion.count() == 2; }));
  // "继续连接" connects again.
  rig.vm->continueTapped();
  // Continuing reaches the controller as one toggle.
  EXPECT_EQ(rig.toggles, 1);
}

TEST(HomeViewModelTest, NothingFollowsForAScreenThatIsGone) {
  // The view model outlives the home screen; what the screen would show
  // after an awaited step or a deferred open is dropped once it is gone.
  const auto timeout = [] {
    return state(VpnStatus::error, QStringLiteral("连接超时，请切换线路"));
  };
  // Each row runs its actions on a fresh rig and states how many congestion sheets and which toast
  // must follow. Only the row whose screen stays shown gets anything.
  const struct {
    const char* name;
    std::function<void(HomeRig&)> act;
    int sheets;  // congestion sheets asked for
    const char* toast;
  } cases[] = {
      {"a timeout while away",
       [&](HomeRig& rig) {
         // The screen is already gone when the timeout is heard, so nothing may open.
         rig.vm->screenGone();
         rig.setVpn(timeout());
       },
       0, ""},
      {"gone before the sheet opens",
       [&](HomeRig& rig) {
         // The timeout is heard while shown, but the sheet opens later, so leaving straight after
         // must drop it.
         rig.setVpn(timeout());
         rig.vm->screenGone();
       },
       0, ""},
      {"left and shown again before the sheet opens",
       [&](HomeRig& rig) {
         rig.setVpn(timeout());
         rig.vm->screenGone();
         // Showing again begins a new showing; the sheet deferred during the earlier one must
         // still not open.
         rig.vm->screenShown();
       },
       0, ""},
      {"a tap's failure after leaving",
       [&](HomeRig& rig) {
         // With holdToggle set, the attempt's outcome lands only after the steps that follow, so
         // the screen has left by the time the failure is known.
         rig.holdToggle = true;
         rig.afterToggle = state(VpnStatus::error, QStringLiteral("认证失败，请联系客服"));
         rig.vm->connectTapped();
         rig.vm->screenGone();
       },
       0, ""},
      {"a tap's expired plan after leaving and coming back",
       [&](HomeRig& rig) {
         rig.holdToggle = true;
         rig.afterToggle = state(VpnStatus::error, QStringLiteral("套餐已过期，请先购买套餐"));
         rig.vm->connectTapped();
         rig.vm->screenGone();
         // Coming back does not revive the plan dialog owed to a tap from the earlier showing.
         rig.vm->screenShown();
       },
       0, ""},
      {"a tap's failure on the screen it began on",
       [&](HomeRig& rig) {
         rig.holdToggle = true;
         rig.afterToggle = state(VpnStatus::error, QStringLiteral("认证失败，请联系客服"));
         // The screen stays shown, so this failure's toast must appear.
         rig.vm->connectTapped();
       },
       0, "认证失败，请联系客服"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HomeRig rig;
    QSignalSpy congestion(rig.vm.get(), &HomeViewModel::congestionRequested);
    QSignalSpy plan(rig.vm.get(), &HomeViewModel::planExpiredRequested);
    c.act(rig);
    const QString toast = QString::fromUtf8(c.toast);
    // Waits for the outcome to land first, so the checks below judge what came after it.
    EXPECT_TRUE(test::PumpUntil([&] { return rig.vpn.status == VpnStatus::error; }));
    if (!toast.isEmpty()) {
      EXPECT_TRUE(test::PumpUntil([&] { return rig.toasts.text() == toast; }));
    }
    // For 80 ms the sheet count, the plan dialog and the toast must all stay as the row expects.
    EXPECT_TRUE(test::StaysFalseFor(80, [&] {
      return congestion.count() != c.sheets || plan.count() != 0 || rig.toasts.text() != toast;
    }));
    EXPECT_FALSE(rig.vm->congestionPromptOpen());

    // A timeout on the screen shown now opens its sheet.
    rig.holdToggle = false;
    // Gone then shown gives every row the same fresh showing. Passing through disconnected makes
    // the next timeout a new change to error. Exactly one more sheet must follow, which ties the
    // drops above to the old showing.
    rig.vm->screenGone();
    rig.vm->screenShown();
    rig.setVpn(state(VpnStatus::disconnected));
    rig.setVpn(timeout());
    EXPECT_TRUE(test::PumpUntil([&] { return congestion.count() == c.sheets + 1; }));
  }
}

// connectRequested, the path taken by the tray and at start-up, follows the tap's rules and also
// counts one switch to the home tab. The exceptions are already connected and connecting, where
// nothing at all happens. Signed out gives a toast and the settings tab; an expired plan asks for
// the plan dialog without toggling.
TEST(HomeViewModelTest, TrayAndStartUpConnectTakeTheTapsWay) {
  const struct {
    const char* name;
    std::optional<UserProfile> profile;
    VpnStatus status;
    int homeTabs, toggles, plans, settingsTabs;
    const char* toast;
  } cases[] = {
      {"signed out", std::nullopt, VpnStatus::disconnected, 1, 0, 0, 1, "请先登录或注册账号"},
      {"expired plan", paidProfile(QStringLiteral("2020-01-01 00:00:00")), VpnStatus::error, 1, 0,
       1, 0, ""},
      {"valid plan", paidProfile(kFuture), VpnStatus::disconnected, 1, 1, 0, 0, ""},
      {"already connected", paidProfile(kFuture), VpnStatus::connected, 0, 0, 0, 0, ""},
      {"connecting", paidProfile(kFuture), VpnStatus::connecting, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HomeRig rig;
    rig.profile = c.profile;
    // Set on the rig directly rather than through setVpn, so connectRequested has to read the
    // current status itself.
    rig.vpn = state(c.status);  // not yet heard by the view model
    rig.afterToggle = state(VpnStatus::connected);
    QSignalSpy plan(rig.vm.get(), &HomeViewModel::planExpiredRequested);
    rig.vm->connectRequested();
    EXPECT_TRUE(test::PumpUntil([&] {
      return rig.homeTabs == c.homeTabs && rig.toggles == c.toggles && plan.count() == c.plans &&
             rig.settingsTabs == c.settingsTabs && rig.toasts.text() == QString::fromUtf8(c.toast);
    }));
    // Twenty more milliseconds of pumping must not add a toggle.
    EXPECT_TRUE(test::StaysFalseFor(20, [&] { return rig.toggles != c.toggles; }));
  }
}

// The whole frame on the rig, for what the home screen itself shows.
struct HomeFrame {
  // The rig supplies every screen model; the view holds the window loaded from the QML below.
  ScreensRig rig;
  screens_test::View view;

  HomeFrame() {
    // Set before showQml, so it is already in place when StartupGate is created.
    rig.shellRig.agreed = true;
    view = screens_test::showQml(R"(
      import QtQuick
      import Tavrix.Screens
      StartupGate {}
    )",
                                 393, 852,
                                 {{QStringLiteral("models"), QVariant::fromValue(&rig.models)}});
  }
  // Depth-first search by objectName, the parent before its children in childItems order. It
  // returns the first match or nullptr, and root must be non-null.
  QQuickItem* find(QQuickItem* root, const QString& name) const {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* found = find(child, name)) return found;
    return nullptr;
  }
  QQuickItem* item(const char* name) const {
    return find(view.window->contentItem(), QString::fromLatin1(name));
  }
  // A missing item counts as not visible, so waiting on this waits for the item both to exist and
  // to show.
  bool visible(const char* name) const {
    QQuickItem* it = item(name);
    return it && it->isVisible();
  }
};

// A timeout heard while the purchase tab is shown must not open the sheet when home comes back.
// Only a timeout heard on home does, within 3000 ms.
TEST(HomeScreenTest, ATimeoutOnAnotherTabLeavesTheNextOneItsSheet) {
  HomeFrame frame;
  ASSERT_TRUE(frame.view.errors.isEmpty()) << frame.view.errors.join('\n').toStdString();
  HomeRig& home = frame.rig.homeRig;
  ASSERT_TRUE(test::PumpUntil([&] { return frame.visible("home.connectButton"); }));

  frame.rig.models.shell->selectTab(ShellViewModel::Purchase);
  ASSERT_TRUE(test::PumpUntil([&] { return frame.visible("purchase.payButton"); }));
  home.setVpn(state(VpnStatus::error, QStringLiteral("连接超时，请切换线路")));
  // Gives a deferred sheet 50 ms in which it could be asked for while home is away.
  test::PumpFor(50);
  frame.rig.models.shell->selectTab(ShellViewModel::Home);
  ASSERT_TRUE(test::PumpUntil([&] { return frame.visible("home.connectButton"); }));
  EXPECT_FALSE(frame.visible("congestion.switch"));

  // Going through disconnected makes the following timeout a fresh change to error.
  home.setVpn(state(VpnStatus::disconnected));
  home.setVpn(state(VpnStatus::error, QStringLiteral("连接超时，请切换线路")));
  EXPECT_TRUE(test::PumpUntil([&] { return frame.visible("congestion.switch"); }, 3000));
}

// A tap's failure that lands after moving to the settings tab must show no toast.
TEST(HomeScreenTest, ATapsFollowUpStopsWhenTheHomeTabIsLeft) {
  HomeFrame frame;
  ASSERT_TRUE(frame.view.errors.isEmpty()) << frame.view.errors.join('\n').toStdString();
  HomeRig& home = frame.rig.homeRig;
  ASSERT_TRUE(test::PumpUntil([&] { return frame.visible("home.connectButton"); }));
  // Keeps the outcome pending until after the tab change below.
  home.holdToggle = true;
  home.afterToggle = state(VpnStatus::error, QStringLiteral("认证失败，请联系客服"));
  home.vm->connectTapped();
  frame.rig.models.shell->selectTab(ShellViewModel::Settings);
  ASSERT_TRUE(test::PumpUntil([&] { return home.vpn.status == VpnStatus::error; }));
  EXPECT_TRUE(test::StaysFalseFor(80, [&] { return home.toasts.showing(); }));
}

// The connect control must be exposed as a button whose name is its caption and whose disabled
// flag matches tappability. An accessibility press acts as a tap.
TEST(HomeScreenTest, TheConnectControlIsAnAccessibleButton) {
  HomeFrame frame;
  ASSERT_TRUE(frame.view.errors.isEmpty()) << frame.view.errors.join('\n').toStdString();
  QQuickItem* button = nullptr;
  // The assignment inside the lambda keeps the found item, and PumpUntil retries until it exists.
  ASSERT_TRUE(test::PumpUntil([&] { return (button = frame.item("home.connectButton")); }));
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(button);
  ASSERT_TRUE(a11y && a11y->actionInterface());
  const struct {
    VpnStatus status;
    const char* name;
    bool enabled;
  } cases[] = {
      {VpnStatus::disconnected, "未连接", true},  {VpnStatus::connecting, "连接中", false},
      {VpnStatus::reconnecting, "重试中", false}, {VpnStatus::disconnecting, "断开中", false},
      {VpnStatus::connected, "00:00", true},      {VpnStatus::error, "未连接", true},
  };
  HomeRig& home = frame.rig.homeRig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.setVpn(state(c.status));
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), QString::fromUtf8(c.name));
    EXPECT_EQ(button->isEnabled(), c.enabled);
    EXPECT_EQ(!a11y->state().disabled, c.enabled);
    // Pressing it through accessibility is a tap: nothing while inert.
    const int before = home.toggles;
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Enabled rows must add exactly one toggle; inert rows expect the count unchanged.
    EXPECT_TRUE(test::PumpUntil([&] { return home.toggles == before + (c.enabled ? 1 : 0); }));
  }
}

// Before any refresh, the card shows a placeholder line name, no logo and a default notice text.
// After refresh, the expiry is shown to the minute, so "2025-03-01 10:20:30" reads "10:20". The
// node's name and logo and the notice set on the rig pass through unchanged.
TEST(HomeViewModelTest, CardTipAndStripTexts) {
  HomeRig rig;
  EXPECT_EQ(rig.vm->lineName(), QStringLiteral("请选择线路"));
  EXPECT_EQ(rig.vm->lineLogo(), QString());
  EXPECT_EQ(rig.vm->noticeText(), QStringLiteral("当前线路繁忙，可选择其他线路"));

  rig.profile = paidProfile(QStringLiteral("2025-03-01 10:20:30"));
  // Only this Node's name and logo are checked below.
  rig.node = Node{101, QStringLiteral("日本 东京 01"), 0, QStringLiteral("https://x/jp.png"), {}};
  rig.notice = QStringLiteral("新年快乐");
  rig.vm->refresh();
  EXPECT_EQ(rig.vm->expiryText(), QStringLiteral("您的套餐将于 2025-03-01 10:20 过期"));
  EXPECT_EQ(rig.vm->lineName(), QStringLiteral("日本 东京 01"));
  EXPECT_EQ(rig.vm->lineLogo(), QStringLiteral("https://x/jp.png"));
  EXPECT_EQ(rig.vm->noticeText(), QStringLiteral("新年快乐"));

  // With no profile, the expiry text is empty.
  rig.profile.reset();
  rig.vm->refresh();
  EXPECT_EQ(rig.vm->expiryText(), QString());
}

// With supportOpens left as the rig sets it, a support tap shows no toast within 10 ms. Once the
// rig reports that the page cannot open, the unavailable toast must appear.
TEST(HomeViewModelTest, SupportButtonToastsWhenThePageIsUnavailable) {
  HomeRig rig;
  rig.vm->supportTapped();
  EXPECT_TRUE(test::StaysFalseFor(10, [&] { return rig.toasts.showing(); }));
  rig.supportOpens = false;
  rig.vm->supportTapped();
  EXPECT_TRUE(
      test::PumpUntil([&] { return rig.toasts.text() == QStringLiteral("客服入口暂不可用"); }));
}

}  // namespace
}  // namespace tavrix::client
