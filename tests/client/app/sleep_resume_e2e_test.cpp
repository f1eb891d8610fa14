// Sleep and wake end to end: the desktop's power watch hears the login
// manager's PrepareForSleep on a private bus standing in for the system bus
// (the test owns org.freedesktop.login1 there) and tells the composition
// root's SleepResume, which drives the real host bridge, the real service and
// real OpenVPN in the namespaces of e2e_world. The engine is killed while the
// machine "sleeps"; what the client does about it is decided at the wake.
//
// Needs root, /dev/net/tun, `ip netns`, openvpn and dbus-daemon; skipped
// otherwise.
#include <gtest/gtest.h>
#include <signal.h>

#include <QSignalSpy>
#include <memory>

#include "app/app_context.h"
#include "desktop/power_watch.h"
#include "e2e_world.h"
#include "fake_login_manager.h"
#include "testkit.h"

using namespace tavrix::client;
using e2e::World;
using tavrix::test::FakeLoginManager;
using tavrix::test::PumpUntil;

namespace {

constexpr int kPollMs = 1000;  // the e2e app's poll interval

class SleepResumeE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    World::start();
    // Before anything opens the system bus.
    if (FakeLoginManager::SkipReason().empty()) login = new FakeLoginManager();
  }
  static void TearDownTestSuite() {
    delete login;
    login = nullptr;
    World::finish();
  }

  void SetUp() override {
    if (!World::get().skipReason.empty())
      GTEST_SKIP() << "sleep end to end skipped: " << World::get().skipReason;
    if (login == nullptr)
      GTEST_SKIP() << "sleep end to end skipped: " << FakeLoginManager::SkipReason();
    ASSERT_TRUE(World::get().setupError.empty()) << World::get().setupError;
    world().sim("/_sim/reset");
    world().smartConfig(R"({"mode":"global"})");
    // An automatic switch would move to line 201.
    world().sim("/_sim/config-by-load", R"({"answer":"node","node_id":201})");
    app = std::make_unique<e2e::App>(std::chrono::milliseconds(kPollMs));
    QObject::connect(&vpn(), &VpnController::stateChanged, [this] {
      const QString name = statusName(vpn().status());
      if (statuses.isEmpty() || statuses.last() != name) statuses << name;
    });
    QObject::connect(&context().session(), &SessionController::changed, [this] {
      const QString text = context().session().statusText();
      if (text != shownText) texts << text;
      shownText = text;
    });
    // As DesktopServices wires it.
    watch = std::make_unique<PowerWatch>();
    SleepResume& sleep = context().sleepResume();
    QObject::connect(watch.get(), &PowerWatch::sleeping, &sleep, &SleepResume::sleeping);
    QObject::connect(watch.get(), &PowerWatch::resumed, &sleep, &SleepResume::resumed);
    checked = std::make_unique<QSignalSpy>(&sleep, &SleepResume::checked);
    ASSERT_TRUE(watch->listening());
  }

  void TearDown() override {
    watch.reset();
    if (app) {
      if (vpn().status() != VpnStatus::disconnected && vpn().status() != VpnStatus::error)
        testkit::run(vpn().disconnect(), 30000);
      app.reset();
    }
    world().stopEngine();
  }

  World& world() { return World::get(); }
  AppContext& context() { return **app; }
  VpnController& vpn() { return context().vpn(); }

  void connect() {
    testkit::run(vpn().toggleConnection(), 120000);
    ASSERT_EQ(vpn().status(), VpnStatus::connected) << world().engineLog();
    ASSERT_FALSE(world().tunnelDevice().empty());
    texts.clear();  // what the session showed before the connection
  }

  void sleep() {
    login->PrepareForSleep(true);
    ASSERT_TRUE(PumpUntil([&] { return context().channel().pollPaused(); }));
  }

  // The engine dies while the machine sleeps, and stays dead long enough for
  // a poll that still ran to find out.
  void killEngine() {
    ASSERT_EQ(::kill(world().enginePid(), SIGKILL), 0);
    ASSERT_TRUE(PumpUntil([&] { return world().tunnelDevice().empty(); }, 10000));
    tavrix::test::PumpFor(3 * kPollMs);
  }

  // The wake's check: whether it asked for a new attempt.
  bool wake() {
    const int before = checked->count();
    login->PrepareForSleep(false);
    if (!PumpUntil([&] { return checked->count() > before; }, 20000)) {
      ADD_FAILURE() << "no check after the wake";
      return false;
    }
    return checked->last().at(0).toBool();
  }

  static FakeLoginManager* login;
  std::unique_ptr<e2e::App> app;
  std::unique_ptr<PowerWatch> watch;
  std::unique_ptr<QSignalSpy> checked;
  QStringList statuses;  // the controller's status, repeats folded
  QStringList texts;     // the session's status line, each change
  QString shownText;
};
FakeLoginManager* SleepResumeE2E::login = nullptr;

TEST_F(SleepResumeE2E, ATunnelThatDiedInItsSleepComesBackOnTheSameLine) {
  ASSERT_NO_FATAL_FAILURE(connect());

  // A sleep the tunnel lives through changes nothing.
  ASSERT_NO_FATAL_FAILURE(sleep());
  EXPECT_FALSE(wake());
  EXPECT_FALSE(context().channel().pollPaused());
  EXPECT_EQ(vpn().status(), VpnStatus::connected);

  ASSERT_NO_FATAL_FAILURE(sleep());
  ASSERT_NO_FATAL_FAILURE(killEngine());
  // Asleep, nobody has noticed.
  EXPECT_EQ(statuses, QStringList({"preparing", "connecting", "connected"}));
  EXPECT_TRUE(wake());
  ASSERT_TRUE(PumpUntil([&] { return statuses.size() == 6; }, 120000))
      << statuses.join('|').toStdString();
  EXPECT_EQ(statuses, QStringList({"preparing", "connecting", "connected", "preparing",
                                   "connecting", "connected"}));
  EXPECT_EQ(vpn().state().node->id, 101);
  EXPECT_EQ(context().catalog().selected()->id, 101);
  EXPECT_FALSE(world().tunnelDevice().empty());
  EXPECT_EQ(texts, QStringList()) << "no line switch: " << texts.join('|').toStdString();
}

TEST_F(SleepResumeE2E, ADisconnectBeforeTheWakeStands) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(sleep());
  testkit::run(vpn().toggleConnection(), 30000);
  ASSERT_EQ(vpn().status(), VpnStatus::disconnected);
  EXPECT_FALSE(wake());
  // A disconnect made while asleep stands through the next polls.
  EXPECT_TRUE(tavrix::test::StaysFalseFor(2 * kPollMs,
                                          [&] { return statuses.size() > 5 || !texts.isEmpty(); }));
  EXPECT_EQ(statuses,
            QStringList({"preparing", "connecting", "connected", "disconnecting", "disconnected"}));
  EXPECT_EQ(world().tunnelDevice(), "");
  EXPECT_EQ(texts, QStringList());
}

}  // namespace
