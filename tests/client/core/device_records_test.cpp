// Device records and their texts.
#include "core/device_records.h"

#include <gtest/gtest.h>

#include "json_literal.h"

using namespace tavrix::client;

namespace {

// The same instant given as whole seconds and as a quoted millisecond count must yield one time
// text, which matches local time formatted to the minute.
TEST(DeviceRecordTexts, NamesTimesAndDetail) {
  const qint64 instant = 1714558830;
  const auto seconds = DeviceRecord::fromJson(
      J(QByteArray("{\"create_time\":" + QByteArray::number(instant) + "}")));
  const auto millis = DeviceRecord::fromJson(
      J(QByteArray("{\"create_time\":\"" + QByteArray::number(instant * 1000) + "\"}")));
  EXPECT_EQ(seconds.timeText(), millis.timeText());
  EXPECT_EQ(seconds.timeText(),
            QDateTime::fromSecsSinceEpoch(instant).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  // A create_time of zero yields empty time text.
  EXPECT_EQ(DeviceRecord::fromJson(J(R"({"create_time":0})")).timeText(), QString());

  struct Case {
    const char* json;
    const char* name;
    const char* detail;
  };
  const QString t = seconds.timeText();
  // The expected name is the first non-blank of brand, oem and uuid, trimmed, or a fixed fallback
  // when none has text. The detail joins oem, ip and v plus version with " · ", and a version of 0
  // is left out. The string "null" stays a name, while JSON null is skipped.
  const Case cases[] = {
      {R"({"brand":" Lenovo ","oem":"windows","ip":"1.2.3.4","version":"3","uuid":"u"})", "Lenovo",
       "windows · 1.2.3.4 · v3"},
      {R"({"oem":" windows ","uuid":"u","version":0})", "windows", "windows"},
      {R"({"uuid":" u-1 "})", "u-1", ""},
      {R"({"brand":"null","oem":null})", "null", ""},
      {R"({})", "未知设备", ""},
  };
  for (const Case& c : cases) {
    const DeviceRecord d = DeviceRecord::fromJson(J(c.json));
    EXPECT_EQ(d.name(), QString::fromUtf8(c.name)) << c.json;
    EXPECT_EQ(d.detailLine(), QString::fromUtf8(c.detail)) << c.json;
  }
  const DeviceRecord withTime = DeviceRecord::fromJson(
      J(QByteArray("{\"ip\":\"9.9.9.9\",\"create_time\":" + QByteArray::number(instant) + "}")));
  // With a create_time, its time text ends the detail line after the ip.
  EXPECT_EQ(withTime.detailLine(), QStringLiteral("9.9.9.9 · ") + t);
  // Both sides are trimmed before comparing, so " abc " matches "abc ".
  EXPECT_TRUE(DeviceRecord::fromJson(J(R"({"uuid":" abc "})")).isCurrent(QStringLiteral("abc ")));
  EXPECT_EQ(DeviceRecord::listFromJson(J(R"({"list":[{"uuid":"a"},{"uuid":"b"}]})")).size(), 2);
  // A null list falls through to the data member.
  EXPECT_EQ(DeviceRecord::listFromJson(J(R"({"list":null,"data":[{"uuid":"a"}]})")).size(), 1);
}

}  // namespace
