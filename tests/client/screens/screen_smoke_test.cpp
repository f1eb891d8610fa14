// Every screen of the shell, home and line picker loads and draws without a
// single QML warning in the states that change its look, inside the whole
// frame at the host window's default size; pictures go to
// build/screenshots/screens/.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "pump_until.h"
#include "screens_rig.h"
#include "screens_testkit.h"

namespace tavrix::client {
namespace {

using namespace screens_test;

// Every smoke case is drawn at this window size. The canvas is scaled to fit it, as the last test
// checks.
constexpr int kWidth = 315;
constexpr int kHeight = 682;

// The whole frame starts at StartupGate and reads every view model from the "models" initial
// property.
const QByteArray kFrame = R"(
  import QtQuick
  import Tavrix.Screens
  StartupGate {}
)";

// arrange changes the rig's plain values before the view models refresh and the frame loads. act
// drives the view models after the first 50 ms of showing.
struct ScreenCase {
  const char* name;
  std::function<void(ScreensRig&)> arrange;  // before the frame loads
  std::function<void(ScreensRig&)> act;      // once it shows
  const char* expectVisible;                 // an objectName that must be visible
};

// The first item named `name` under `root`, popups and list rows included.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

// Builds an ordinary line, with 0 in the third field, that has only a name and a latency.
Node line(qint64 id, const char* name, const char* latency) {
  return Node{id, QString::fromUtf8(name), 0, {}, QString::fromUtf8(latency)};
}

const ScreenCase kCases[] = {
    {"agreement", [](ScreensRig& rig) { rig.shellRig.agreed = false; }, {}, "agreement.accept"},
    {"home_signed_out",
     [](ScreensRig& rig) {
       rig.homeRig.profile.reset();
       rig.linesRig.selected.reset();
     },
     {},
     "home.connectButton"},
    {"home_connected",
     [](ScreensRig& rig) {
       VpnState up = state(VpnStatus::connected);
       up.connectedAt = QDateTime::currentDateTime().addSecs(-425);
       rig.homeRig.vpn = up;
       rig.homeRig.profile = paidProfile(QStringLiteral("2025-03-01 10:20:30"));
       rig.homeRig.node = line(101, "日本 东京 01", "35ms");
       rig.homeRig.notice = QStringLiteral("元旦活动：年付套餐限时八折，邀请好友再送7天");
     },
     {},
     "home.expiryTip"},
    {"home_connecting",
     [](ScreensRig& rig) { rig.homeRig.vpn = state(VpnStatus::connecting); },
     {},
     "home.lineCard"},
    {"plan_expired",
     {},
     [](ScreensRig& rig) { emit rig.homeRig.vm->planExpiredRequested(); },
     "planExpired.buy"},
    {"congestion",
     {},
     [](ScreensRig& rig) { emit rig.homeRig.vm->congestionRequested(); },
     "congestion.switch"},
    {"lines",
     [](ScreensRig& rig) {
       // 104 has an empty latency, so it is shown as "--ms", and 105 at 260 ms is red. Together
       // with the defaults this covers each band.
       rig.linesRig.nodes.append(line(104, "新加坡 01", ""));
       rig.linesRig.nodes.append(line(105, "德国 法兰克福", "260ms"));
       rig.linesRig.selected = rig.linesRig.nodes[0];
     },
     [](ScreensRig& rig) { rig.models.lines->open(); }, "lines.row.103"},
    {"lines_without_singbox",
     [](ScreensRig& rig) {
       rig.linesRig.nodes.append(line(104, "新加坡 01", ""));
       rig.linesRig.singBoxLines = {103, 104};
       // nodes[3] is the 104 appended just above, so the selected card also carries the
       // missing-engine tag.
       rig.linesRig.selected = rig.linesRig.nodes[3];
     },
     [](ScreensRig& rig) { rig.models.lines->open(); }, "lines.row.104.engineTag"},
    {"lines_busy",
     [](ScreensRig& rig) {
       // switching makes the page busy, so it draws dimmed.
       rig.linesRig.switching = true;
       rig.linesRig.selected = rig.linesRig.nodes[0];
     },
     [](ScreensRig& rig) { rig.models.lines->open(); }, "lines.current"},
    {"lines_empty",
     [](ScreensRig& rig) {
       rig.linesRig.nodes.clear();
       rig.linesRig.selected.reset();
     },
     [](ScreensRig& rig) { rig.models.lines->open(); }, "lines.none"},
};

// Each case gets a fresh rig with the agreement accepted, unless its arrange clears it.
TEST(ScreensSmoke, EveryScreenLoadsAndDrawsWithoutWarnings) {
  for (const ScreenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScreensRig rig;
    rig.shellRig.agreed = true;
    if (c.arrange) c.arrange(rig);
    // The home view model picks up the arranged values before QML first binds to it.
    rig.homeRig.vm->refresh();
    rig.homeRig.vm->vpnChanged();
    // The recorder is installed before the frame loads, so warnings raised during loading count.
    // It is destroyed at the end of each iteration, which restores the previous handler.
    WarningRecorder recorder;
    auto view = showQml(kFrame, kWidth, kHeight,
                        {{QStringLiteral("models"), QVariant::fromValue(&rig.models)}});
    ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
    test::PumpFor(50);
    if (c.act) c.act(rig);
    QQuickItem* expected = nullptr;
    EXPECT_TRUE(test::PumpUntil(
        [&] {
          // The search is repeated on each pump, because popups and list rows may appear only
          // after act.
          expected = findItem(view.window->contentItem(), QString::fromLatin1(c.expectVisible));
          return expected && expected->isVisible();
        },
        3000))
        << c.expectVisible;
    // Further pumping before the grab, so the screenshot shows the screen after it settles.
    test::PumpFor(150);
    saveScreenshot(view.window->grabWindow(), QStringLiteral("screens"),
                   QString::fromLatin1(c.name));
    EXPECT_TRUE(recorder.warnings().isEmpty()) << recorder.warnings().join('\n').toStdString();
  }
}

// The design is 393 by 852. At 786x1704 the scale is 2 and x is 0. At 1200x852 the height limits
// the scale to 1, and the canvas is centred at x = (1200 - 393) / 2 = 403.5.
TEST(ScreensSmoke, TheCanvasFitsTheWindow) {
  // 786 x 1704 is exactly twice the design; a wide window letterboxes the
  // canvas at the top centre.
  const struct {
    int width, height;
    double scale, x;
  } cases[] = {{786, 1704, 2.0, 0}, {1200, 852, 1.0, (1200 - 393) / 2.0}};
  for (const auto& c : cases) {
    ScreensRig rig;
    rig.shellRig.agreed = true;
    auto view = showQml(kFrame, c.width, c.height,
                        {{QStringLiteral("models"), QVariant::fromValue(&rig.models)}});
    ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
    QQuickItem* bar = nullptr;
    ASSERT_TRUE(test::PumpUntil([&] {
      bar = findItem(view.window->contentItem(), QStringLiteral("nav.tab.home"));
      return bar != nullptr;
    }));
    // The tab's rectangle in window coordinates. Its width scales with the canvas, and its bottom
    // at 852 * scale puts the bar at the canvas's bottom edge.
    const QRectF r = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_NEAR(r.width(), 131 * c.scale, 0.01);
    EXPECT_NEAR(r.x(), c.x, 0.01);
    EXPECT_NEAR(r.bottom(), 852 * c.scale, 0.01);
  }
}

}  // namespace
}  // namespace tavrix::client
