// The colours a row's kind is drawn in: a line's latency band and an order's
// status, mapped in the screens' Theme.
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>

#include "screens_testkit.h"

namespace tavrix::client {
namespace {

using namespace screens_test;

TEST(ThemeTest, KindsMapToTheirColours) {
  const QByteArray qml = R"(
    import QtQuick
    import Tavrix.Screens
    Item {
      property var latency: ["green", "orange", "red", ""].map(b => "" + Theme.latencyColor(b))
      property var orders: ["pending", "paid", "refunded", "other", ""].map(k => "" + Theme.orderStatusColor(k))
    }
  )";
  auto view = showQml(qml, 10, 10);
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  EXPECT_EQ(view.root()->property("latency").toStringList(),
            QStringList({"#006859", "#caaa09", "#9a2502", "#9a2502"}));
  EXPECT_EQ(view.root()->property("orders").toStringList(),
            QStringList({"#ff8a00", "#38b764", "#fb5151", "#9ca3af", "#9ca3af"}));
}

}  // namespace
}  // namespace tavrix::client
