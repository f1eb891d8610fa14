// The frame's rules: tabs (a profile refresh on entering 设置 only), the
// start-up gate and agreement, and the page stack.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>

#include "pump_until.h"
#include "screens/shell/screen_navigator.h"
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

// A dialog the user may not dismiss.
class Forced : public DialogViewModel {
 public:
  bool dismissible() const override { return false; }
};

TEST(ScreenNavigatorTest, PagesDialogsAndBack) {
  // The line picker's view model has its own back action, refused while busy.
  LinesRig lines;
  ScreenNavigator& nav = lines.nav;
  QObject::connect(&nav, &ScreenNavigator::pageRequested, [](const QUrl&, QObject*) {});
  QSignalSpy dialogBack(&nav, &ScreenNavigator::dialogBackRequested);
  QSignalSpy dialogClose(&nav, &ScreenNavigator::dialogCloseRequested);
  QSignalSpy popped(&nav, &ScreenNavigator::popRequested);
  EXPECT_FALSE(nav.back());

  lines.switching = true;
  nav.open(Screen::Lines, lines.vm.get());
  nav.dialogOpened(QStringLiteral("agreement"));
  EXPECT_EQ(nav.pages(), (QStringList{"lines", "agreement"}));
  EXPECT_EQ(nav.pageDepth(), 1);
  EXPECT_TRUE(nav.dialogOpen());
  // A dialog the QML opened is asked by name.
  EXPECT_TRUE(nav.back());
  ASSERT_EQ(dialogBack.count(), 1);
  EXPECT_EQ(dialogBack.at(0).at(0).toString(), QStringLiteral("agreement"));
  nav.dialogClosed(QStringLiteral("agreement"));
  // A page whose view model has a back action runs it: busy, it stays.
  EXPECT_TRUE(nav.back());
  EXPECT_EQ(nav.pages(), QStringList{"lines"});
  lines.switching = false;

  // Pages without one close; the view models they own go with them.
  QPointer<QObject> orders(new QObject);
  QPointer<QObject> detail(new QObject);
  nav.open(Screen::Orders, orders);
  nav.open(Screen::OrderDetail, detail);
  EXPECT_TRUE(nav.back());
  EXPECT_EQ(nav.pages(), (QStringList{"lines", "rewards/OrdersScreen"}));
  EXPECT_EQ(popped.last().at(0).toInt(), 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(detail.isNull());

  // A dialog that may not be dismissed stays; one that may closes.
  auto* forced = new Forced;
  nav.open(Screen::Update, forced);
  EXPECT_TRUE(nav.back());
  EXPECT_EQ(nav.pages().last(), QStringLiteral("UpdateDialog"));
  nav.close(forced);
  EXPECT_EQ(dialogClose.count(), 1);
  ConfirmRequest question(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("y"), false);
  nav.askConfirm(&question);
  EXPECT_TRUE(nav.back());
  EXPECT_EQ(dialogClose.count(), 2);

  // Closing to the root takes the pages and a dialog above them; the
  // picker's view model belongs to the app and stays.
  nav.dialogOpened(QStringLiteral("disconnectFirst"));
  nav.closeToRoot();
  EXPECT_TRUE(nav.pages().isEmpty());
  EXPECT_EQ(popped.last().at(0).toInt(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(orders.isNull());
  ASSERT_TRUE(lines.vm);
  nav.open(Screen::Lines, lines.vm.get());
  EXPECT_TRUE(nav.back());
  EXPECT_TRUE(nav.pages().isEmpty());
  nav.closeToRoot();  // nothing to close
  EXPECT_EQ(nav.pageDepth(), 0);
}

// The page layer loads after the first frame: what opens before it listens
// reaches it once it does, in order, less what closed or went meanwhile.
TEST(ScreenNavigatorTest, ScreensBeforeThePageLayerListensAreHandedOver) {
  LinesRig lines;
  ScreenNavigator& nav = lines.nav;
  QSignalSpy holding(&nav, &ScreenNavigator::holdingChanged);
  QSignalSpy popped(&nav, &ScreenNavigator::popRequested);
  EXPECT_FALSE(nav.holding());
  nav.open(Screen::Lines, lines.vm.get());
  EXPECT_TRUE(nav.holding());
  auto* orders = new QObject;
  QPointer<QObject> detail(new QObject);
  nav.open(Screen::Orders, orders);
  nav.open(Screen::OrderDetail, detail);
  nav.close(detail);
  auto* gone = new DialogViewModel;
  nav.open(Screen::Update, gone);
  delete gone;
  nav.showSignIn();  // no factory: nothing opens
  EXPECT_EQ(nav.pageDepth(), 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(detail.isNull());

  QStringList shown;
  QObject::connect(&nav, &ScreenNavigator::pageRequested,
                   [&shown](const QUrl& file, QObject*) { shown.append(file.fileName()); });
  QObject::connect(&nav, &ScreenNavigator::dialogRequested,
                   [&shown](const QUrl&, const QString& name, QObject*, bool sheet) {
                     shown.append(name + (sheet ? " (sheet)" : ""));
                   });
  EXPECT_TRUE(test::PumpUntil([&] { return !nav.holding(); }));
  EXPECT_EQ(shown, (QStringList{"LinePickerScreen.qml", "OrdersScreen.qml"}));
  EXPECT_EQ(popped.count(), 0);
  EXPECT_EQ(nav.pages(), (QStringList{"lines", "rewards/OrdersScreen"}));
  // The shell loads its page layer when holding turns on, once.
  EXPECT_EQ(holding.count(), 2);

  // From now on screens go straight through; the factory makes the view
  // models of screens opened without one.
  nav.setFactory(
      [](Screen screen) { return screen == Screen::SignInChooser ? new QObject : nullptr; });
  nav.showSignIn();
  EXPECT_EQ(shown.last(), QStringLiteral("SignInChooserScreen.qml"));
  // Dialogs and sheets are both dialogs of the stack, told apart for the
  // page layer.
  nav.open(Screen::Congestion, new DialogViewModel);
  nav.open(Screen::PlanExpired, new DialogViewModel);
  EXPECT_EQ(shown.mid(3), (QStringList{"congestion (sheet)", "planExpired"}));
  EXPECT_EQ(nav.pageDepth(), 3);
  EXPECT_TRUE(nav.dialogOpen());
  nav.closeToRoot();
  ASSERT_EQ(popped.count(), 1);
  EXPECT_EQ(popped.at(0).at(0).toInt(), 0);
}

// Every screen's file is in the module.
TEST(ScreenNavigatorTest, EveryScreenHasItsFile) {
  for (const ScreenEntry& entry : screenTable()) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Tavrix/Screens/%1.qml").arg(entry.file)));
  }
}

}  // namespace
}  // namespace tavrix::client
