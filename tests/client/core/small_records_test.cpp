// The invitation, sign-in, version and notice answers.
#include <gtest/gtest.h>

#include "core/app_info_records.h"
#include "core/reward_records.h"
#include "json_literal.h"

using namespace tavrix::client;

namespace {

TEST(SmallRecords, ShareSignVersionAndNotice) {
  // Numbers arrive here as strings: "1440" must parse to the integer 1440, and a null document
  // must give empty fields.
  const ShareInfo s = ShareInfo::fromJson(J(
      R"({"invite_code":"AB12","share_url":"https://x","invite_gift_duration":"1440","qr_code":"q"})"));
  EXPECT_EQ(s.invite_code, QStringLiteral("AB12"));
  EXPECT_EQ(s.invite_gift_duration, 1440);
  EXPECT_EQ(ShareInfo::fromJson(J("null")).invite_code, QString());
  const SignInfo sign = SignInfo::fromJson(J(R"({"signed":"1","duration":60.0})"));
  EXPECT_EQ(sign.signed_, 1);
  EXPECT_EQ(sign.duration, 60);
  const VersionInfo v =
      VersionInfo::fromJson(J(R"({"version":1.1,"download_url":"u","force_update":"1"})"));
  EXPECT_EQ(v.version, QStringLiteral("1.1"));
  EXPECT_TRUE(v.force_update);
  // Only "1" counts as true here; "yes" gives false.
  EXPECT_FALSE(VersionInfo::fromJson(J(R"({"force_update":"yes"})")).force_update);

  struct Case {
    const char* json;
    const char* want;
  };
  // Each case pairs raw JSON with the expected notice: text is trimmed, blank pieces are skipped,
  // pieces are joined by six spaces, and a number or null gives an empty string.
  const Case cases[] = {
      {R"("  公告  ")", "公告"},
      {R"([{"content":"一"},{"content":" "},{"title":"二","content":"x"}])", "一      二"},
      {R"({"records":[{"notice":"三"},"四"]})", "三      四"},
      {R"({"list":"x","title":" ","content":"五"})", "五"},
      {R"({"announcement":"六"})", "六"},
      {"12", ""},
      {"null", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(noticeText(J(c.json)), QString::fromUtf8(c.want)) << c.json;
}

}  // namespace
