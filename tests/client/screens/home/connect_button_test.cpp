// The connect control: its drawing in every look (pictures in
// build/screenshots/connect_button/) and its animation clock, which runs only
// while an attempt is under way and the control can be seen.
#include "screens/home/connect_button.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <cmath>

#include "pump_until.h"
#include "screens/components/toast_controller.h"
#include "screens/home/connect_button_painter.h"
#include "screens_testkit.h"

namespace tavrix::client {
namespace {

// The canvas size, which is also ConnectButton's implicit size, as RepeatsEveryTenSeconds checks.
constexpr int kW = 393;
constexpr int kH = 288;
// The canvas centre, (196.5, 144).
const QPointF kCentre(kW / 2.0, kH / 2.0);
// 144 - 34.722 = 109.278.
const double kInner = kH / 2.0 - 34.722;  // r
// 144 + 0.4 × 109.278, about 187.71; the caption probes below are measured from this row.
const double kBaseline = kCentre.y() + 0.4 * kInner;

// Paints one look on a transparent premultiplied image, so anything left unpainted has alpha 0;
// the corner check relies on this.
QImage paint(const ConnectButtonLook& look) {
  QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintConnectButton(painter, QSizeF(kW, kH), look);
  return image;
}

// Opaque pixels whose green clearly beats red and blue. #64BF2C (100, 191, 44) passes; white and a
// faint halo pixel do not.
bool isGreen(QRgb p) {
  return qAlpha(p) > 200 && qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 60;
}

// Pixels of the caption's colour in a band of rows, inside the ring.
int greenPixelsInRows(const QImage& image, double top, double bottom) {
  // Counts rows top to bottom-1, after truncation. Only pixels more than 6 inside the inner radius
  // count, which keeps the green ring out of the tally.
  int count = 0;
  for (int y = int(top); y < int(bottom); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (std::hypot(x - kCentre.x(), y - kCentre.y()) < kInner - 6 && isGreen(image.pixel(x, y)))
        ++count;
  return count;
}

struct LookCase {
  const char* name;  // the status shown
  ConnectButtonLook look;
};

// Each look is a busy flag, a number and a caption, in ConnectButtonLook's member order. Two of
// the looks are busy with a number of 0.
const LookCase kLooks[] = {
    {"disconnected", {false, 0, QStringLiteral("未连接")}},
    {"preparing", {true, 0.0, QStringLiteral("连接中")}},
    {"connecting", {true, 0.3, QStringLiteral("连接中")}},
    {"connected", {false, 0, QStringLiteral("07:05")}},
    {"connected_hours", {false, 0, QStringLiteral("01:02:03")}},
    {"disconnecting", {false, 0, QStringLiteral("断开中")}},
    {"reconnecting", {true, 0.75, QStringLiteral("重试中(2)")}},
    {"error", {false, 0, QStringLiteral("未连接")}},
};

TEST(ConnectButtonDrawing, EveryStatusDrawsTheRingTheBoltAndTheCaption) {
  for (const LookCase& c : kLooks) {
    SCOPED_TRACE(c.name);
    const QImage image = paint(c.look);
    screens_test::saveScreenshot(image, QStringLiteral("connect_button"),
                                 QString::fromLatin1(c.name));
    // The white disc inside the ring, the ring itself, the bolt above the centre.
    EXPECT_EQ(image.pixel(int(kCentre.x() - kInner + 12), int(kCentre.y())), qRgb(255, 255, 255));
    // Column 305 on the centre row lies on the ring.
    EXPECT_TRUE(isGreen(image.pixel(int(kCentre.x() + kInner), int(kCentre.y()))));
    // Row 133, about 10 pixels above the centre, is on the bolt.
    EXPECT_TRUE(isGreen(image.pixel(int(kCentre.x()), int(kCentre.y() - 10.417))));
    // The caption sits on its baseline, in green.
    EXPECT_GT(greenPixelsInRows(image, kBaseline - 14, kBaseline + 1), 40);
    // Outside the halo nothing is drawn.
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
  }
}

// Probes the halo 6, 20 and 35 pixels beyond the inner radius on the centre row, at columns 311,
// 325 and 340. At each, the idle halo must be more opaque than the busy one, and the busy one must
// still show.
TEST(ConnectButtonDrawing, TheHaloIsFainterWhileBusy) {
  const QImage idle = paint({false, 0, QString()});
  const QImage busy = paint({true, 0, QString()});
  for (double out : {6.0, 20.0, 35.0}) {
    const int x = int(kCentre.x() + kInner + out);
    const int y = int(kCentre.y());
    EXPECT_GT(qAlpha(idle.pixel(x, y)), qAlpha(busy.pixel(x, y))) << out;
    EXPECT_GT(qAlpha(busy.pixel(x, y)), 0) << out;
  }
  // Both fade out towards the halo's edge (r + 41.667).
  const int edge = int(kCentre.x() + kInner + 41);
  EXPECT_LT(qAlpha(idle.pixel(edge, int(kCentre.y()))), 10);
}

TEST(ConnectButtonDrawing, ALongCaptionTakesTwoLinesAtMost) {
  const QString longCaption = QStringLiteral(
      "连接失败，当前线路暂时无法使用，请稍后重试或切换到其他线路，"
      "如果问题一直存在请联系客服，我们会尽快为您处理，感谢您的耐心等待与理解支持");
  const QImage image = paint({false, 0, longCaption});
  screens_test::saveScreenshot(image, QStringLiteral("connect_button"),
                               QStringLiteral("long_caption"));
  // The test's own estimate of the caption's line spacing, from a default font set to 18 pixels.
  const QFontMetricsF metrics([] {
    QFont font;
    font.setPixelSize(18);
    return font;
  }());
  const double line = metrics.lineSpacing();
  // The second line's band: the same 15 rows as the first, moved down one line spacing.
  EXPECT_GT(greenPixelsInRows(image, kBaseline + line - 14, kBaseline + line + 1), 40);
  // A third line would fall below the second one's descent; nothing is there
  // but the halo, which is never fully opaque green.
  EXPECT_EQ(greenPixelsInRows(image, kBaseline + 2 * line - 12, kBaseline + 2 * line), 0);
}

TEST(ConnectButtonDrawing, NoCaptionDrawsNoText) {
  const QImage image = paint({false, 0, QString()});
  // An empty caption leaves the caption band without a single green pixel.
  EXPECT_EQ(greenPixelsInRows(image, kBaseline - 14, kBaseline + 1), 0);
}

// A page holding one ConnectButton at its implicit size, captioned and not busy.
QByteArray buttonPage() {
  return R"(
    import QtQuick
    import Tavrix.Screens
    Item {
      ConnectButton { objectName: "connect"; width: 393; height: 288; caption: "连接中" }
    })";
}

// The clock must run only while the button is busy, its window is shown and not minimised, and its
// parent is visible.
TEST(ConnectButtonClock, RunsOnlyWhileBusyAndSeen) {
  // A 393-by-852 window, large enough for the 393-by-288 button.
  auto view = screens_test::showQml(buttonPage(), 393, 852);
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  auto* button = qobject_cast<ConnectButton*>(view.item(QStringLiteral("connect")));
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->animating()) << "idle at creation";

  button->setBusy(true);
  EXPECT_TRUE(button->animating());
  // Within 2000 ms of setBusy(true) the clock must pass 0.01.
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return button->clock() > 0.01; }, 2000));

  view.window->hide();
  EXPECT_FALSE(button->animating()) << "a hidden window stops the clock";
  const double frozen = button->clock();
  // For 150 ms after hiding, the clock value must not change.
  EXPECT_TRUE(tavrix::test::StaysFalseFor(150, [&] { return button->clock() != frozen; }));
  EXPECT_DOUBLE_EQ(button->clock(), frozen);

  view.window->show();
  EXPECT_TRUE(button->animating());
  // After showing again, the clock must not be behind the value it had when hidden.
  EXPECT_GE(button->clock(), frozen) << "the clock goes on from where it stopped";

  view.window->showMinimized();
  EXPECT_FALSE(button->animating()) << "so does a minimised one";
  view.window->showNormal();
  EXPECT_TRUE(button->animating());

  // Hiding the root item, without touching the window, must also stop the clock.
  view.root()->setVisible(false);
  EXPECT_FALSE(button->animating()) << "and a hidden parent";
  view.root()->setVisible(true);
  EXPECT_TRUE(button->animating());

  // Leaving the busy state stops the clock even though the button is still visible.
  button->setBusy(false);
  EXPECT_FALSE(button->animating());
}

TEST(ConnectButtonClock, RepeatsEveryTenSeconds) {
  EXPECT_EQ(ConnectButton::kClockPeriodMs, 10000);
  // A button built without QML starts with its clock at 0 and with the same implicit size the
  // drawing tests paint at.
  ConnectButton button;
  EXPECT_DOUBLE_EQ(button.clock(), 0);
  EXPECT_EQ(button.implicitWidth(), 393);
  EXPECT_EQ(button.implicitHeight(), 288);
}

}  // namespace
}  // namespace tavrix::client
