// The frame's rules: tabs (a profile refresh on entering 设置 only), the
// start-up gate and agreement, and the page stack.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "pump_until.h"
#include "screens/settings/page_requests.h"
#include "screens/shell/navigator.h"
#include "screens/shell/shell_view_model.h"
#include "screens_rig.h"

namespace tavrix::client {
namespace {

using namespace screens_test;

TEST(ShellViewModelTest, TabsRefreshTheProfileOnEnteringSettings) {
  ShellRig rig;
  const struct {
    int tab;
    int expectedTab;
    int refreshes;
  } steps[] = {{0, 0, 0}, {2, 2, 1}, {2, 2, 1}, {1, 1, 1}, {2, 2, 2}, {3, 2, 2}, {0, 0, 2}};
  for (const auto& step : steps) {
    rig.vm->selectTab(step.tab);
    EXPECT_EQ(rig.vm->tab(), step.expectedTab);
    EXPECT_EQ(rig.refreshes, step.refreshes);
  }
}

TEST(ShellViewModelTest, FirstStartAsksForTheAgreement) {
  ShellRig rig;
  QSignalSpy asked(rig.vm.get(), &ShellViewModel::agreementRequested);
  rig.vm->gateShown();
  ASSERT_TRUE(test::PumpUntil([&] { return asked.count() == 1; }));
  EXPECT_FALSE(rig.vm->ready());
  // The links open the web host's pages; the question stays.
  rig.vm->openUserAgreement();
  rig.vm->openPrivacyPolicy();
  EXPECT_TRUE(test::PumpUntil([&] { return rig.opened.size() == 2; }));
  EXPECT_EQ(rig.opened,
            (QList<QUrl>{QUrl(QStringLiteral("https://web.example/user-agreement.html")),
                         QUrl(QStringLiteral("https://web.example/privacy-policy.html"))}));
  rig.vm->acceptAgreement();
  ASSERT_TRUE(test::PumpUntil([&] { return rig.vm->ready(); }));
  EXPECT_EQ(rig.stores, 1);
  EXPECT_EQ(rig.sessions, 1);

  // The next start goes straight on.
  ShellRig next;
  next.agreed = true;
  QSignalSpy askedAgain(next.vm.get(), &ShellViewModel::agreementRequested);
  next.vm->gateShown();
  ASSERT_TRUE(test::PumpUntil([&] { return next.vm->ready(); }));
  EXPECT_EQ(askedAgain.count(), 0);
  EXPECT_EQ(next.sessions, 1);
}

TEST(ShellViewModelTest, DecliningQuitsAndStoresNothing) {
  ShellRig rig;
  QSignalSpy asked(rig.vm.get(), &ShellViewModel::agreementRequested);
  rig.vm->gateShown();
  ASSERT_TRUE(test::PumpUntil([&] { return asked.count() == 1; }));
  rig.vm->declineAgreement();
  EXPECT_EQ(rig.quits, 1);
  EXPECT_EQ(rig.stores, 0);
  EXPECT_FALSE(rig.vm->ready());
  EXPECT_EQ(rig.sessions, 0);
}

TEST(NavigatorTest, PagesDialogsAndBack) {
  Navigator nav;
  QSignalSpy pageBack(&nav, &Navigator::pageBackRequested);
  QSignalSpy dialogBack(&nav, &Navigator::dialogBackRequested);
  EXPECT_FALSE(nav.back());
  nav.push(QStringLiteral("lines"));
  nav.dialogOpened(QStringLiteral("planExpired"));
  EXPECT_EQ(nav.pages(), (QStringList{QStringLiteral("lines"), QStringLiteral("planExpired")}));
  EXPECT_EQ(nav.pageDepth(), 1);
  EXPECT_TRUE(nav.back());
  EXPECT_EQ(dialogBack.count(), 1);
  EXPECT_EQ(dialogBack.at(0).at(0).toString(), QStringLiteral("planExpired"));
  nav.dialogClosed(QStringLiteral("planExpired"));
  EXPECT_TRUE(nav.back());
  EXPECT_EQ(pageBack.count(), 1);

  nav.push(QStringLiteral("orders"));
  nav.push(QStringLiteral("orderDetail"));
  nav.pop();
  EXPECT_EQ(nav.pages(), (QStringList{QStringLiteral("lines"), QStringLiteral("orders")}));
  nav.dialogOpened(QStringLiteral("confirm"));
  nav.popToRoot();
  EXPECT_TRUE(nav.pages().isEmpty());
  nav.pop();  // nothing to pop
  EXPECT_EQ(nav.pageDepth(), 0);
}

// The page stack loads after the first frame: what is pushed before it
// listens reaches it once it does, in order, less what was popped meanwhile.
TEST(NavigatorTest, PushesBeforeThePageStackListensAreHandedOver) {
  Navigator nav;
  QSignalSpy holding(&nav, &Navigator::holdingChanged);
  EXPECT_FALSE(nav.holding());
  nav.push(QStringLiteral("lines"));
  EXPECT_TRUE(nav.holding());
  nav.push(QStringLiteral("orders"));
  nav.push(QStringLiteral("orderDetail"));
  nav.pop();
  EXPECT_EQ(nav.pageDepth(), 2);

  QStringList shown;
  QObject::connect(&nav, &Navigator::pushRequested,
                   [&shown](const QString& name, const QVariantMap&) { shown.append(name); });
  QSignalSpy popped(&nav, &Navigator::popRequested);
  EXPECT_TRUE(test::PumpUntil([&] { return shown.size() == 2; }));
  EXPECT_EQ(shown, (QStringList{QStringLiteral("lines"), QStringLiteral("orders")}));
  EXPECT_EQ(popped.count(), 0);
  // The shell loads its stack when holding turns on, once.
  EXPECT_FALSE(nav.holding());
  EXPECT_EQ(holding.count(), 2);

  // From now on pushes and pops go straight through.
  nav.push(QStringLiteral("devices"));
  EXPECT_EQ(shown.last(), QStringLiteral("devices"));
  nav.popToRoot();
  ASSERT_EQ(popped.count(), 1);
  EXPECT_EQ(popped.at(0).at(0).toInt(), 0);
}

// A held page popped before anything listens is dropped: nothing is held.
TEST(NavigatorTest, PoppingEveryHeldPushEndsHolding) {
  Navigator nav;
  nav.push(QStringLiteral("lines"));
  ASSERT_TRUE(nav.holding());
  nav.popToRoot();
  EXPECT_FALSE(nav.holding());
  EXPECT_EQ(nav.pageDepth(), 0);
}

// The same for the settings host: requests wait for it, in order; one whose
// view model went meanwhile is dropped.
TEST(PageRequestsTest, RequestsBeforeTheHostListensAreHandedOver) {
  PageRequests requests;
  QSignalSpy holding(&requests, &PageRequests::holdingChanged);
  auto* orders = new QObject(&requests);
  auto* gone = new QObject(&requests);
  EXPECT_FALSE(requests.holding());
  requests.pushPage(QStringLiteral("rewards/OrdersScreen"), orders);
  EXPECT_TRUE(requests.holding());
  requests.openDialog(QStringLiteral("rewards/UpdateDialog"), gone);
  requests.showSignIn();
  delete gone;

  QStringList seen;
  QObject::connect(&requests, &PageRequests::pageRequested,
                   [&seen](const QString& page, QObject*) { seen.append(page); });
  QObject::connect(&requests, &PageRequests::dialogRequested,
                   [&seen](const QString& dialog, QObject*) { seen.append(dialog); });
  QObject::connect(&requests, &PageRequests::signInRequested,
                   [&seen] { seen.append(QStringLiteral("signIn")); });
  EXPECT_TRUE(test::PumpUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("rewards/OrdersScreen"), QStringLiteral("signIn")}));
  EXPECT_FALSE(requests.holding());
  EXPECT_EQ(holding.count(), 2);
  requests.showSignIn();
  EXPECT_EQ(seen.size(), 3);
}

}  // namespace
}  // namespace tavrix::client
