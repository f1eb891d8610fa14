// The notice strip moves only while its text is longer than the strip and the
// window can be seen; a text that fits stands still at the strip's left.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "pump_until.h"
#include "screens_testkit.h"

namespace tavrix::client {
namespace {

using namespace screens_test;

const QByteArray kStrip = R"(
  import QtQuick
  import Tavrix.Screens
  Item {
    property alias text: strip.text
    NoticeMarquee { id: strip; objectName: "strip"; width: 300 }
  }
)";

TEST(NoticeStrip, MovesOnlyWhileTheTextOverflowsAVisibleWindow) {
  const struct {
    const char* name;
    const char* text;
    bool moves;
  } cases[] = {
      {"short notice", "系统公告", false},
      {"empty notice", "", false},
      {"long notice", "元旦活动：年付套餐限时八折，邀请好友再送7天，新加坡线路已上线，欢迎体验",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = showQml(kStrip, 320, 60, {{QStringLiteral("text"), QString::fromUtf8(c.text)}});
    ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
    QQuickItem* strip = view.item(QStringLiteral("strip"));
    QQuickItem* label = view.item(QStringLiteral("home.noticeText"));
    ASSERT_TRUE(strip && label);
    EXPECT_EQ(strip->property("moving").toBool(), c.moves);
    const qreal x = label->x();
    if (c.moves) {
      EXPECT_TRUE(tavrix::test::PumpUntil([&] { return label->x() != x; }, 2000));
      // Hidden, it stops where it stood.
      view.window->hide();
      EXPECT_FALSE(strip->property("moving").toBool());
      const qreal stopped = label->x();
      EXPECT_TRUE(tavrix::test::StaysFalseFor(200, [&] { return label->x() != stopped; }));
    } else {
      EXPECT_EQ(x, 12);
      EXPECT_TRUE(tavrix::test::StaysFalseFor(200, [&] { return label->x() != x; }));
    }
  }
}

}  // namespace
}  // namespace tavrix::client
