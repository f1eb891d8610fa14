// The home screen's rules, with the session, the catalogue and the VPN
// controller reduced to values the test sets and actions it records.
#include "screens/home/home_view_model.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>

#include "pump_until.h"
#include "screens/components/toast_controller.h"
#include "screens/home/home_texts.h"
#include "screens_rig.h"

namespace tavrix::client {
namespace {

using namespace screens_test;

// Elapsed seconds as clock text, with hours shown only from 3600 on. For example, 425 s is 7 min 5
// s, so "07:05"; 3599 s stays "59:59" and 3600 s becomes "01:00:00". Negative counts read "00:00".
TEST(HomeTextsTest, ElapsedTime) {
  const struct {
    qint64 seconds;
    const char* text;
  } cases[] = {{-5, "00:00"},      {0, "00:00"},       {425, "07:05"},        {3599, "59:59"},
               {3600, "01:00:00"}, {3723, "01:02:03"}, {360000, "100:00:00"}, {359999, "99:59:59"}};
  for (const auto& c : cases) EXPECT_EQ(elapsedText(c.seconds), QString::fromUtf8(c.text));
}

// Caption, tappable and busy for each status. A non-empty label is used only for connected and
// reconnecting. Error shows as disconnected, and disconnecting is inert without being busy.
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

// Each row pairs a profile and the rig's post-toggle state with the effects a single tap must
// have. Signed out and an expired plan never toggle; other rows toggle once, and the failure text
// decides between the plan dialog, the congestion sheet, a toast or nothing.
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
    HomeRig rig;
    rig.profile = c.profile;
    rig.afterToggle = c.outcome;
    // The tap's checks read the profile, so the view model must take in the value set above first.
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
    // No second sheet may arrive in the next 20 ms; the checks below then name the effect that
    // differed if PumpUntil timed out.
    EXPECT_TRUE(test::StaysFalseFor(20, [&] { return congestion.count() > 1; }));
    EXPECT_EQ(rig.toggles, c.toggles);
    EXPECT_EQ(plan.count(), c.planDialog ? 1 : 0);
    // One sheet, though both the listener and the action saw the timeout.
    EXPECT_EQ(congestion.count(), c.congestion ? 1 : 0);
    EXPECT_EQ(rig.toasts.text(), QString::fromUtf8(c.toast));
    EXPECT_EQ(rig.settingsTabs, c.settingsTabs);
  }
}

// Busy statuses swallow taps. A tap while connected toggles once, and the caption reflects the
// rig's disconnected state straight away, without pumping.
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
  // Uses the real clock, 3598 s back, so the caption starts at "59:58" and reaches "01:00:00"
  // after about two real seconds; the 4000 ms limit leaves room for that.
  up.connectedAt = QDateTime::currentDateTime().addSecs(-(59 * 60 + 58));
  rig.setVpn(up);
  EXPECT_TRUE(rig.vm->ticking());
  EXPECT_EQ(rig.vm->caption(), QStringLiteral("59:58"));
  QSignalSpy changed(rig.vm.get(), &HomeViewModel::changed);
  ASSERT_TRUE(
      test::PumpUntil([&] { return rig.vm->caption() == QStringLiteral("01:00:00"); }, 4000));
  // Reaching the new caption must have emitted changed at least once.
  EXPECT_GE(changed.count(), 1);
  rig.setVpn(state(VpnStatus::disconnected));
  EXPECT_FALSE(rig.vm->ticking());
}

// A second timeout while a sheet is open must not open another. After a line switch and closing
// the sheet, the next timeout opens the second one.
TEST(HomeViewModelTest, ListenerOpensOneCongestionSheetAtATime) {
  HomeRig rig;
  QSignalSpy congestion(rig.vm.get(), &HomeViewModel::congestionRequested);
  rig.setVpn(state(VpnStatus::error, QStringLiteral("连接超时，请切换线路")));
  rig.setVpn(state(VpnStatus::error, QStringLiteral("connect timeout")));
  ASSERT_TRUE(test::PumpUntil([&] { return congestion.count() == 1; }));
  EXPECT_TRUE(test::StaysFalseFor(20, [&] { return congestion.count() > 1; }));
  EXPECT_TRUE(rig.vm->congestionPromptOpen());

  rig.vm->switchLineTapped();
  rig.vm->congestionClosed();
  EXPECT_EQ(rig.switches, 1);
  // Accepted only because congestionClosed above marked the first sheet as closed.
  rig.setVpn(state(VpnStatus::error, QStringLiteral("连接超时")));
  EXPECT_TRUE(test::PumpUntil([&] { return congestion.count() == 2; }));
  // "继续连接" connects again.
  rig.vm->continueTapped();
  // Continuing reaches the controller as exactly one toggle.
  EXPECT_EQ(rig.toggles, 1);
}

// Default card texts before refresh; after refresh, the expiry is cut to the minute ("10:20:30"
// shows as "10:20") and the line name, logo and notice are taken from the rig. Without a profile,
// the expiry text is empty.
TEST(HomeViewModelTest, CardTipAndStripTexts) {
  HomeRig rig;
  EXPECT_EQ(rig.vm->lineName(), QStringLiteral("请选择线路"));
  EXPECT_EQ(rig.vm->lineLogo(), QString());
  EXPECT_EQ(rig.vm->noticeText(), QStringLiteral("当前线路繁忙，可选择其他线路"));

  rig.profile = paidProfile(QStringLiteral("2025-03-01 10:20:30"));
  rig.node = Node{101, QStringLiteral("日本 东京 01"), 0, QStringLiteral("https://x/jp.png"), {}};
  rig.notice = QStringLiteral("新年快乐");
  rig.vm->refresh();
  EXPECT_EQ(rig.vm->expiryText(), QStringLiteral("您的套餐将于 2025-03-01 10:20 过期"));
  EXPECT_EQ(rig.vm->lineName(), QStringLiteral("日本 东京 01"));
  EXPECT_EQ(rig.vm->lineLogo(), QStringLiteral("https://x/jp.png"));
  EXPECT_EQ(rig.vm->noticeText(), QStringLiteral("新年快乐"));

  rig.profile.reset();
  rig.vm->refresh();
  EXPECT_EQ(rig.vm->expiryText(), QString());
}

// No toast while the rig lets the support page open; the unavailable toast once it does not.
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
