// The watch on the machine's sleep: the login manager's PrepareForSleep on a
// private bus standing in for the system bus (the test owns
// org.freedesktop.login1 there), and the clock comparison that notices a
// sleep nobody told of. The clocks are the test's, so a sleep is a jump of
// CLOCK_BOOTTIME over CLOCK_MONOTONIC.
#include "desktop/power_watch.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <memory>

#include "fake_login_manager.h"
#include "pump_until.h"

using namespace std::chrono_literals;
using tavrix::client::PowerWatch;
using tavrix::test::FakeLoginManager;
using tavrix::test::PumpUntil;

namespace {

struct TestClocks {
  PowerWatch::Clocks now{100s, 90s};
  // Awake time passes on both clocks, sleep on CLOCK_BOOTTIME alone.
  void pass(std::chrono::nanoseconds awake, std::chrono::nanoseconds asleep = 0s) {
    now.boottime += awake + asleep;
    now.monotonic += awake;
  }
};

PowerWatch::Options OptionsOn(TestClocks& clocks, bool loginManager) {
  PowerWatch::Options options;
  options.readClocks = [&clocks] { return clocks.now; };
  options.loginManager = loginManager;
  return options;
}

TEST(PowerWatchClocks, ASleepIsTheBootClockRunningAhead) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds awake;
    std::chrono::nanoseconds asleep;
    int wakes;
  };
  const Case cases[] = {
      {"awake only", 30s, 0s, 0},
      {"a second asleep is noise", 30s, 1s, 0},
      {"asleep for a minute", 30s, 60s, 1},
      {"asleep just long enough", 0s, 2s, 1},
  };
  for (const Case& c : cases) {
    TestClocks clocks;
    PowerWatch watch(OptionsOn(clocks, false));
    QSignalSpy sleeping(&watch, &PowerWatch::sleeping);
    QSignalSpy resumed(&watch, &PowerWatch::resumed);
    clocks.pass(c.awake, c.asleep);
    watch.checkClocks();
    EXPECT_EQ(resumed.count(), c.wakes) << c.name;
    // The same sleep is not seen again at the next look.
    clocks.pass(30s);
    watch.checkClocks();
    EXPECT_EQ(resumed.count(), c.wakes) << c.name;
    EXPECT_EQ(sleeping.count(), 0) << c.name;
  }
}

class PowerWatchBus : public testing::Test {
 protected:
  // One bus for the program: Qt keeps the first system bus it opens.
  static void SetUpTestSuite() {
    if (FakeLoginManager::SkipReason().empty()) login = new FakeLoginManager();
  }
  static void TearDownTestSuite() {
    delete login;
    login = nullptr;
  }
  void SetUp() override {
    if (login == nullptr) GTEST_SKIP() << FakeLoginManager::SkipReason();
  }
  static FakeLoginManager* login;
};
FakeLoginManager* PowerWatchBus::login = nullptr;

TEST_F(PowerWatchBus, EachSleepAndWakeIsReportedOnceByWhoeverSeesItFirst) {
  TestClocks clocks;
  PowerWatch watch(OptionsOn(clocks, true));
  ASSERT_TRUE(watch.listening());
  QSignalSpy sleeping(&watch, &PowerWatch::sleeping);
  QSignalSpy resumed(&watch, &PowerWatch::resumed);
  // Sleep waits for us while we are awake.
  ASSERT_TRUE(PumpUntil([&] { return watch.delayingSleep() && login->HeldDelays() == 1; }));

  // Only the owner of the login manager's name is heard. The lock goes once
  // the sleep has been handled.
  login->PrepareForSleepAsImpostor(true);
  EXPECT_TRUE(tavrix::test::StaysFalseFor(50, [&] { return sleeping.count() > 0; }));
  EXPECT_EQ(sleeping.count(), 0);
  login->PrepareForSleep(true);
  ASSERT_TRUE(PumpUntil([&] { return sleeping.count() == 1; }));
  EXPECT_EQ(resumed.count(), 0);
  EXPECT_TRUE(PumpUntil([&] { return login->HeldDelays() == 0; }));

  // The machine sleeps; the clock check runs before the login manager's
  // wake arrives, so the wake is the clocks' and the later signal adds none.
  clocks.pass(1s, 600s);
  watch.checkClocks();
  EXPECT_EQ(resumed.count(), 1);
  login->PrepareForSleep(false);
  EXPECT_TRUE(PumpUntil([&] { return login->HeldDelays() == 1; }));
  login->PrepareForSleep(true);
  ASSERT_TRUE(PumpUntil([&] { return sleeping.count() == 2; }));
  EXPECT_EQ(resumed.count(), 1);
  EXPECT_TRUE(PumpUntil([&] { return login->HeldDelays() == 0; }));

  // This time the login manager tells first; the clocks then show nothing new.
  clocks.pass(1s, 600s);
  login->PrepareForSleep(false);
  ASSERT_TRUE(PumpUntil([&] { return resumed.count() == 2; }));
  EXPECT_TRUE(PumpUntil([&] { return login->HeldDelays() == 1; }));
  clocks.pass(30s);
  watch.checkClocks();
  EXPECT_EQ(resumed.count(), 2);
  EXPECT_EQ(sleeping.count(), 2);
}

}  // namespace
