// The screens' one button, PillButton: what each variant draws, what an
// inactive one does, and that a tap or an accessibility press is one tap.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QQuickItem>
#include <QTest>

#include "pump_until.h"
#include "screens_testkit.h"

namespace tavrix::client {
namespace {

using screens_test::showQml;

// One page serves all three tests. It holds a column of 200-wide PillButtons, one per variant,
// plus an inactive one, a large inactive one and one inside a disabled Item. The root counts taps
// on the primary and on the inactive button in separate properties, so a test can tell which
// button fired.
const QByteArray kButtons = R"(
  import QtQuick
  import Tavrix.Screens
  Rectangle {
    id: root
    property int taps: 0
    property int disabledTaps: 0
    color: Theme.pageBackground
    Column {
      x: 20
      y: 10
      spacing: 6
      PillButton { objectName: "primary"; width: 200; label: "确认"; onTapped: root.taps++ }
      PillButton { objectName: "outlined"; width: 200; label: "确认"; variant: PillButton.Outlined }
      PillButton { objectName: "secondary"; width: 200; label: "确认"; variant: PillButton.Secondary }
      PillButton { objectName: "danger"; width: 200; label: "确认"; variant: PillButton.Danger }
      PillButton { objectName: "dangerOutlined"; width: 200; label: "确认"; variant: PillButton.DangerOutlined }
      PillButton { objectName: "light"; width: 200; label: "确认"; variant: PillButton.Light }
      PillButton {
        objectName: "disabled"; width: 200; label: "60s"; active: false
        onTapped: root.disabledTaps++
      }
      PillButton {
        objectName: "largeDisabled"; width: 200; label: "前往支付"; size: PillButton.Large
        active: false
      }
      // Under a modal prompt the page is disabled; its buttons keep their look.
      Item {
        width: 200
        height: 48
        enabled: false
        PillButton { objectName: "underPrompt"; width: 200; label: "检查更新" }
      }
    }
  }
)";

// Compares red, green and blue with a tolerance of 2 per channel, so antialiasing and blending
// round-off do not fail a probe; alpha is not compared. For example #64BF2C against #65BD2C
// differs by 1, 2 and 0, which counts as near.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
         std::abs(a.blue() - b.blue()) <= 2;
}

// Whether some pixel of `area` is `colour`, as a bold label's strokes are.
bool drawsColour(const QImage& image, QRect area, QColor colour) {
  // Walks the area row by row, including its last row and column (QRect's bottom() and right() are
  // inside the rect), and stops at the first match. An empty area returns false.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (near(image.pixelColor(x, y), colour)) return true;
  return false;
}

// Expected colours of one button by objectName, as strings QColor parses.
struct Look {
  const char* name;
  const char* fill;
  const char* border;  // the fill where there is none
  const char* label;
};

// Probes three places on each button: the fill just inside the top edge, the border on the top
// edge, and the label band. It also checks that both bounding-box corners show the page.
TEST(PillButtonTest, EachVariantDrawsItsFillBorderAndLabel) {
  // The host window's default size, so the buttons are laid out as the screens lay them out.
  auto view = showQml(kButtons, 315, 682);
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  const QImage image = view.window->grabWindow();
  screens_test::saveScreenshot(image, QStringLiteral("components"), QStringLiteral("PillButtons"));
  // The Theme's green, red, grey border, secondary text, pale green; the
  // large disabled one is its green at half over the page.
  const Look looks[] = {
      {"primary", "#64BF2C", "#64BF2C", "#FFFFFF"},
      {"outlined", "#FFFFFF", "#64BF2C", "#64BF2C"},
      {"secondary", "#FFFFFF", "#D0D5DD", "#64748B"},
      {"danger", "#FB5151", "#FB5151", "#FFFFFF"},
      {"dangerOutlined", "#FFFFFF", "#FB5151", "#FB5151"},
      {"light", "#FFFFFF", "#FFFFFF", "#64BF2C"},
      {"disabled", "#B7DDA0", "#B7DDA0", "#FFFFFF"},
      {"largeDisabled", "#AEDB93", "#AEDB93", "#FFFFFF"},
      {"underPrompt", "#64BF2C", "#64BF2C", "#FFFFFF"},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    // Looked up by objectName; a missing name fails only this traced case.
    QQuickItem* button = view.item(QString::fromLatin1(look.name));
    ASSERT_TRUE(button);
    // Maps the button's own rectangle to window pixels, so the probes land on it wherever the
    // Column placed it.
    const QRect r =
        button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toRect();
    const int midX = r.center().x();
    // Five pixels below the top edge, at the horizontal centre, is inside the border and above the
    // label, so it shows the fill.
    EXPECT_TRUE(near(image.pixelColor(midX, r.top() + 5), QColor(look.fill)))
        << image.pixelColor(midX, r.top() + 5).name().toStdString();
    // The top row itself is the border; for variants without one the table gives the fill colour.
    EXPECT_TRUE(near(image.pixelColor(midX, r.top()), QColor(look.border)))
        << image.pixelColor(midX, r.top()).name().toStdString();
    // The band skips 60 pixels at each end and covers rows 12 to 35 from the top; for a 200-wide
    // button that is 80 columns. A single pixel of the label colour passes.
    EXPECT_TRUE(drawsColour(image, QRect(r.left() + 60, r.top() + 12, r.width() - 120, 24),
                            QColor(look.label)));
    // Nothing is drawn past the pill's ends: the corners show the page.
    EXPECT_TRUE(near(image.pixelColor(r.left(), r.top()), QColor("#F7F8FA")));
    // r.right() and r.bottom() are the last pixels inside the rect, so this is the bottom-right
    // corner of the box, which the rounded end leaves showing the page.
    EXPECT_TRUE(near(image.pixelColor(r.right(), r.bottom()), QColor("#F7F8FA")));
  }
}

TEST(PillButtonTest, ATapIsOneTapAndADisabledButtonTakesNone) {
  auto view = showQml(kButtons, 315, 682);
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  // Clicks the primary and then the inactive button, each at its centre.
  for (const char* name : {"primary", "disabled"}) {
    QQuickItem* button = view.item(QString::fromLatin1(name));
    ASSERT_TRUE(button);
    const QPoint centre =
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(view.window.get(), Qt::LeftButton, Qt::NoModifier, centre);
  }
  // Pumps events until the primary's tap registers, then checks that it counted exactly once and
  // the inactive button counted none.
  ASSERT_TRUE(test::PumpUntil([&] { return view.root()->property("taps").toInt() > 0; }));
  EXPECT_EQ(view.root()->property("taps").toInt(), 1);
  EXPECT_EQ(view.root()->property("disabledTaps").toInt(), 0);
}

TEST(PillButtonTest, IsAnAccessibleButtonNamedByItsLabel) {
  auto view = showQml(kButtons, 315, 682);
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  // Each case gives the object name, the expected accessible name, whether a press should count,
  // and which root counter to read.
  const struct {
    const char* name;
    const char* label;
    bool enabled;
    const char* taps;
  } cases[] = {
      {"primary", "确认", true, "taps"},
      {"disabled", "60s", false, "disabledTaps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* button = view.item(QString::fromLatin1(c.name));
    ASSERT_TRUE(button);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(button);
    // Fails the case if the button exposes no accessibility interface or no action interface,
    // since the press below needs the action interface.
    ASSERT_TRUE(a11y && a11y->actionInterface());
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), QString::fromUtf8(c.label));
    // The expectation is relative to the counter before the press. For the primary, 0 becomes 1;
    // for the inactive one, the counter stays where it was.
    const int before = view.root()->property(c.taps).toInt();
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    const int after = before + (c.enabled ? 1 : 0);
    // EXPECT rather than ASSERT, so a failed wait still lets the next case run.
    EXPECT_TRUE(test::PumpUntil([&] { return view.root()->property(c.taps).toInt() == after; }));
  }
}

}  // namespace
}  // namespace tavrix::client
