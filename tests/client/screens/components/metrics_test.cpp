// The prompt scale, the canvas fit and the transient message bar's rules.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "manual_clock.h"
#include "screens/components/toast_controller.h"
#include "screens/components/ui_metrics.h"

namespace tavrix::client {
namespace {

TEST(DialogScale, FollowsTheWindowWidthWithinBounds) {
  struct Case {
    double width;
    double scale;
  } cases[] = {
      {0, 0.72},      {200, 0.72}, {282.96, 0.72}, {283.5, 283.5 / 393}, {315, 315 / 393.},
      {345.84, 0.88}, {346, 0.88}, {393, 0.88},    {786, 0.88},
  };
  for (const Case& c : cases) EXPECT_NEAR(dialogScale(c.width), c.scale, 1e-9) << c.width;
}

TEST(CanvasScale, FitsTheWholeCanvasIntoTheWindow) {
  EXPECT_DOUBLE_EQ(canvasScale(786, 1704), 2.0);
  EXPECT_DOUBLE_EQ(canvasScale(393, 852), 1.0);
  // Wider than tall: the height decides, the canvas is letterboxed.
  EXPECT_DOUBLE_EQ(canvasScale(1200, 426), 0.5);
  // The host's default window is a little taller than wide for the canvas.
  EXPECT_DOUBLE_EQ(canvasScale(315, 682), 682 / 852.);
  EXPECT_DOUBLE_EQ(canvasScale(0, 600), 0);
}

TEST(Toast, ANewMessageReplacesTheOneShowingAtOnce) {
  ToastController toasts;
  toasts.show(QStringLiteral("第一条"));
  toasts.show(QStringLiteral("第二条"));
  EXPECT_TRUE(toasts.showing());
  EXPECT_EQ(toasts.text(), QStringLiteral("第二条"));
  EXPECT_EQ(toasts.serial(), 2);
}

TEST(Toast, StaysFourSecondsByDefault) { EXPECT_EQ(ToastController::kDurationMs, 4000); }

TEST(Toast, GoesAfterItsDurationCountedFromTheLatestMessage) {
  tavrix::test::ManualClock clock;
  ToastController toasts(nullptr, ToastController::kDurationMs, clock);
  toasts.show(QStringLiteral("一"));
  clock.advance(std::chrono::milliseconds(3000));  // most of the first message's time
  toasts.show(QStringLiteral("二"));
  clock.advance(std::chrono::milliseconds(3999));
  EXPECT_EQ(toasts.text(), QStringLiteral("二")) << "the second message gets its full time";
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(toasts.showing());
  EXPECT_EQ(toasts.text(), QString());
  EXPECT_EQ(clock.running(), 0);
}

TEST(Toast, AnEmptyTextChangesNothing) {
  ToastController toasts;
  QSignalSpy changed(&toasts, &ToastController::changed);
  toasts.show(QString());
  EXPECT_FALSE(toasts.showing());
  toasts.show(QStringLiteral("已复制"));
  toasts.show(QString());
  EXPECT_EQ(toasts.text(), QStringLiteral("已复制"));
  EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace tavrix::client
