// The app's face: registered from the assets folder, covering the client's
// own texts, leaving other text to the system's Noto Sans CJK SC.
#include "screens/components/app_font.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QTemporaryDir>

#include "screens/components/assets.h"

namespace tavrix::client {
namespace {

const QString kAppFamily = QString::fromUtf16(kAppFontFamily);

TEST(AppFontTest, MissingFilesLeaveTheSystemFaceThenTheAppFaceLeads) {
  const QString assets = Assets::directory();
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  Assets::setDirectory(empty.path());
  EXPECT_FALSE(installAppFont());
  EXPECT_EQ(QGuiApplication::font().families().value(0), QStringLiteral("Noto Sans CJK SC"));

  Assets::setDirectory(assets);
  ASSERT_TRUE(installAppFont());
  EXPECT_EQ(QGuiApplication::font().families().value(0), kAppFamily);
  EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), kAppFamily);
}

TEST(AppFontTest, BothWeightsCoverTheClientsTextsAndNothingElse) {
  ASSERT_TRUE(installAppFont());
  const QStringList texts{QStringLiteral("Tavrix加速器"),
                          QStringLiteral("极速互联，一切尽在掌握"),
                          QStringLiteral("当前线路繁忙，可选择其他线路"),
                          QStringLiteral("温馨提示"),
                          QStringLiteral("主页购买设置"),
                          QStringLiteral("“￥12.00”…—")};
  for (const bool bold : {false, true}) {
    QFont font(kAppFamily);
    font.setBold(bold);
    const QRawFont face = QRawFont::fromFont(font);
    ASSERT_TRUE(face.isValid());
    EXPECT_EQ(face.familyName(), kAppFamily);
    EXPECT_EQ(face.weight() >= QFont::Bold, bold);
    for (const QString& text : texts) {
      for (const QChar c : text) EXPECT_TRUE(face.supportsCharacter(c)) << qPrintable(text);
    }
    // A character none of the client's texts use comes from the system face.
    EXPECT_FALSE(face.supportsCharacter(QChar(0x9F98)));
  }
  EXPECT_TRUE(QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK SC")))
                  .supportsCharacter(QChar(0x9F98)));
}

}  // namespace
}  // namespace tavrix::client
