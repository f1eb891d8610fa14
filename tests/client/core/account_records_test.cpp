// The user profile read leniently, its plan texts and the server's date-times.
#include "core/account_records.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/api_exception.h"
#include "json_literal.h"

using namespace tavrix::client;

namespace {

TEST(UserProfileRecord, LenientMembersAndDerivedTexts) {
  // Mixed-type members are read leniently: the quoted "42" and "3" become integers, the string "0"
  // for is_guest counts as false, and a null username is accepted instead of failing the whole
  // profile.
  const UserProfile p =
      UserProfile::fromJson(J(R"({"id":"42","username":null,"email":"a@b.cn","is_guest":"0",
      "device_num":"3","country_code":"86","free_trial_expired":"2030-01-02 03:04:05"})"));
  EXPECT_EQ(p.id, 42);
  // No user_type appears in the JSON, so 1 is the value fromJson gives on its own when the member
  // is missing.
  EXPECT_EQ(p.user_type, 1);
  EXPECT_EQ(p.device_num, 3);
  EXPECT_FALSE(p.isGuest());
  // No access_token is present here, yet this profile counts as signed in, while an empty object
  // does not.
  EXPECT_TRUE(p.isSignedIn());
  EXPECT_EQ(p.displayName(), QStringLiteral("a@b.cn"));
  // Only a JSON object is accepted; null and an array both raise PayloadTypeError instead of
  // yielding an empty profile.
  EXPECT_THROW(UserProfile::fromJson(J("null")), PayloadTypeError);
  EXPECT_THROW(UserProfile::fromJson(J("[]")), PayloadTypeError);

  struct NameCase {
    const char* json;
    const char* want;
  };
  // The cases fix the fallback order: a trimmed username beats email, a mobile alone is used as
  // is, is_guest as number 1 or string "1" gives the guest label even when username is empty, and
  // an empty object gets the fixed default name.
  for (const NameCase& c : {NameCase{R"({"username":" 小明 ","email":"x@y"})", "小明"},
                            NameCase{R"({"mobile":"13800138000"})", "13800138000"},
                            NameCase{R"({"is_guest":1})", "游客账号"},
                            NameCase{R"({"is_guest":"1","username":""})", "游客账号"},
                            NameCase{R"({})", "Tavrix用户"}}) {
    EXPECT_EQ(UserProfile::fromJson(J(c.json)).displayName(), QString::fromUtf8(c.want)) << c.json;
  }
  EXPECT_FALSE(UserProfile::fromJson(J("{}")).isSignedIn());
  EXPECT_TRUE(UserProfile::fromJson(J(R"({"access_token":"t"})")).isSignedIn());
}

TEST(UserProfileRecord, PlanValidityAndExpiryTexts) {
  // A fixed "now" keeps validity off the clock; the expiries below fall on both sides of
  // 2025-06-01 12:00.
  const QDateTime now = QDateTime(QDate(2025, 6, 1), QTime(12, 0));
  struct Case {
    const char* json;
    bool valid;
    const char* banner;
    const char* planLine;
  };
  // The banner drops the seconds but keeps the server's separator ('T' stays), while planLine
  // shows the raw text. With user_type 1 only free_trial_expired decides validity, so a future vip
  // date doesn't help; with user_type 2 the vip dates drive the text, with the string "null"
  // skipped and 2025-09-09 chosen over 2025-01-01, and a lone free-trial date is shown but not
  // valid. Unparsable text stays in both texts yet is not a valid plan.
  const Case cases[] = {
      {R"({"user_type":1,"free_trial_expired":"2025-06-02 08:00:00"})", true,
       "您的免费加速将于 2025-06-02 08:00 过期", "2025-06-02 08:00:00"},
      {R"({"user_type":1,"free_trial_expired":"2025-05-31T08:00:00","vip_basic_expired":"2030-01-01 00:00:00"})",
       false, "您的免费加速将于 2025-05-31T08:00 过期", "2025-05-31T08:00:00"},
      {R"({"user_type":"2","vip_basic_expired":"2025-07-01 00:00:00","vip_high_expired":"null"})",
       true, "您的套餐将于 2025-07-01 00:00 过期", "2025-07-01 00:00:00"},
      {R"({"user_type":2,"vip_basic_expired":"2025-01-01","vip_high_expired":"2025-09-09 09:09:09"})",
       true, "您的套餐将于 2025-09-09 09:09 过期", "2025-09-09 09:09:09"},
      {R"({"user_type":2,"free_trial_expired":"2026-01-01 00:00:00"})", false,
       "您的套餐将于 2026-01-01 00:00 过期", "2026-01-01 00:00:00"},
      {R"({"user_type":1,"free_trial_expired":"not a date"})", false,
       "您的免费加速将于 not a date 过期", "not a date"},
      {R"({"user_type":1})", false, "", "暂无套餐"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const UserProfile p = UserProfile::fromJson(J(c.json));
    EXPECT_EQ(p.hasValidPlan(now), c.valid);
    EXPECT_EQ(p.expiryBannerText(), QString::fromUtf8(c.banner));
    EXPECT_EQ(UserProfile::planLine(p), QString::fromUtf8(c.planLine));
  }
  // An absent profile gives the same "no plan" text as a profile with no expiry.
  EXPECT_EQ(UserProfile::planLine(std::nullopt), QStringLiteral("暂无套餐"));
}

TEST(UserProfileRecord, ServerDateTimes) {
  const QDateTime local(QDate(2025, 6, 1), QTime(12, 0, 1));
  const QDateTime utcNoon(QDate(2030, 1, 2), QTime(2, 0), Qt::UTC);
  struct Case {
    const char* text;
    std::optional<QDateTime> want;
  };
  // Text with no zone is local time, whether separated by a space with blanks around it, by 'T',
  // or with a millisecond suffix. Offsets are applied: 10:00 at "+0800" or "+08:00" and 21:00 the
  // day before at "-05" all equal 02:00 UTC. A date alone is the start of that local day.
  // Out-of-range fields, 30 February, trailing text, "null" and "" all give nullopt.
  const Case cases[] = {
      {" 2025-06-01 12:00:01 ", local},
      {"2025-06-01T12:00:01", local},
      {"2025-06-01T12:00:01.000", local},
      {"2025-06-01", QDate(2025, 6, 1).startOfDay()},
      {"2030-01-02T02:00:00Z", utcNoon},
      {"2030-01-02 10:00:00 +0800", utcNoon},
      {"2030-01-02 10:00:00+08:00", utcNoon},
      {"2030-01-01 21:00:00 -05", utcNoon},
      {"2030-01-02 25:99:99", std::nullopt},
      {"2030-01-02 garbage", std::nullopt},
      {"2030-02-30 10:00:00", std::nullopt},
      {"2030-01-02 10:00:00 +0800 trailing", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parseServerDateTime(QString::fromLatin1(c.text));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      // Epoch milliseconds compare the instant only, so a result carrying an offset still equals
      // the UTC value.
      EXPECT_EQ(got->toMSecsSinceEpoch(), c.want->toMSecsSinceEpoch());
    }
  }
  // A garbled expiry is no plan, not a plan ending at midnight.
  const UserProfile p =
      UserProfile::fromJson(J(R"({"user_type":1,"free_trial_expired":"2999-01-02 garbage"})"));
  EXPECT_FALSE(p.hasValidPlan());
}

}  // namespace
