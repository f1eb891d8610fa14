// Records read leniently from server payloads, and the texts derived from them.
#include "core/records.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTimeZone>

#include "core/api_exception.h"

using namespace tavrix::client;

namespace {

// QJsonDocument::fromJson accepts only an object or an array at top level, so wrapping the text in
// brackets lets bare scalars such as 42, null or "x" be built.
QJsonValue J(const char* text) {
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(LenientReaders, Table) {
  struct Case {
    const char* value;
    const char* text;
    const char* plain;
    qint64 integer;  // default 7
    double real;
    bool flag;
  };
  // Readings of one value: "-3.9" gives integer -3 (cut toward zero), but the string "19.9" gives
  // no integer (default 7) while its real is 19.9. The string "null" is empty to readText but kept
  // by readPlainText. Flags are true for nonzero numbers, true, "1" and " TRUE ", not for "42".
  // The string "9223372036854775808" is 2^63, one past the 64-bit maximum: no integer, yet a real.
  // -1e19 prints as "-1e+19".
  const Case cases[] = {
      {"42", "42", "42", 42, 42, true},
      {"\"42\"", "42", "42", 42, 42, false},
      {"\" 42 \"", " 42 ", " 42 ", 42, 42, false},
      {"-3.9", "-3.9", "-3.9", -3, -3.9, true},
      {"\"19.9\"", "19.9", "19.9", 7, 19.9, false},
      {"\"abc\"", "abc", "abc", 7, 0, false},
      {"\"null\"", "", "null", 7, 0, false},
      {"null", "", "", 7, 0, false},
      {"true", "true", "true", 7, 0, true},
      {"\" TRUE \"", " TRUE ", " TRUE ", 7, 0, true},
      {"\"1\"", "1", "1", 1, 1, true},
      {"0", "0", "0", 0, 0, false},
      {"[1]", "[1]", "[1]", 7, 0, false},
      // Not finite, or out of the 64-bit range: no number.
      {"\"inf\"", "inf", "inf", 7, 0, false},
      {"\" -Infinity\"", " -Infinity", " -Infinity", 7, 0, false},
      {"\"nan\"", "nan", "nan", 7, 0, false},
      {"\"9223372036854775808\"", "9223372036854775808", "9223372036854775808", 7,
       9223372036854775808.0, false},
      {"-1e19", "-1e+19", "-1e+19", 7, -1e19, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const QJsonValue v = J(c.value);
    EXPECT_EQ(readText(v), QString::fromUtf8(c.text));
    EXPECT_EQ(readPlainText(v), QString::fromUtf8(c.plain));
    EXPECT_EQ(readInt(v, 7), c.integer);
    EXPECT_DOUBLE_EQ(readReal(v), c.real);
    EXPECT_EQ(readFlag(v), c.flag);
  }
  // An undefined value has no integer.
  EXPECT_EQ(readOptInt(QJsonValue(QJsonValue::Undefined)), std::nullopt);
  // null and a blank string are skipped, and the number's text is returned.
  EXPECT_EQ(firstNonEmpty({J("null"), J("\"  \""), J("12"), J("\"x\"")}), QStringLiteral("12"));
}

TEST(UserProfileRecord, LenientMembersAndDerivedTexts) {
  const UserProfile p =
      UserProfile::fromJson(J(R"({"id":"42","username":null,"email":"a@b.cn","is_guest":"0",
      "device_num":"3","country_code":"86","free_trial_expired":"2030-01-02 03:04:05"})"));
  EXPECT_EQ(p.id, 42);
  // user_type is 1 although the payload omits it.
  EXPECT_EQ(p.user_type, 1);
  EXPECT_EQ(p.device_num, 3);
  EXPECT_FALSE(p.isGuest());
  EXPECT_TRUE(p.isSignedIn());
  // With username null, the email is the display name.
  EXPECT_EQ(p.displayName(), QStringLiteral("a@b.cn"));
  // A payload that is not an object throws instead of giving an empty profile.
  EXPECT_THROW(UserProfile::fromJson(J("null")), PayloadTypeError);
  EXPECT_THROW(UserProfile::fromJson(J("[]")), PayloadTypeError);

  struct NameCase {
    const char* json;
    const char* want;
  };
  // A trimmed username beats the email; the mobile number comes next; is_guest as 1 or "1" gives
  // the guest label even beside an empty username; an empty object gives the default label.
  for (const NameCase& c : {NameCase{R"({"username":" 小明 ","email":"x@y"})", "小明"},
                            NameCase{R"({"mobile":"13800138000"})", "13800138000"},
                            NameCase{R"({"is_guest":1})", "游客账号"},
                            NameCase{R"({"is_guest":"1","username":""})", "游客账号"},
                            NameCase{R"({})", "Tavrix用户"}}) {
    EXPECT_EQ(UserProfile::fromJson(J(c.json)).displayName(), QString::fromUtf8(c.want)) << c.json;
  }
  EXPECT_FALSE(UserProfile::fromJson(J("{}")).isSignedIn());
  // An empty object is not signed in, but one with an access_token is.
  EXPECT_TRUE(UserProfile::fromJson(J(R"({"access_token":"t"})")).isSignedIn());
}

TEST(UserProfileRecord, PlanValidityAndExpiryTexts) {
  // Every row is judged at 2025-06-01 12:00 local time.
  const QDateTime now = QDateTime(QDate(2025, 6, 1), QTime(12, 0));
  struct Case {
    const char* json;
    bool valid;
    const char* banner;
    const char* planLine;
  };
  // Row two has user_type 1 with a past trial: invalid although vip_basic runs to 2030, so type 1
  // looks only at the trial. Row four: the later of the two VIP dates is shown. Row five: type 2
  // with only a trial date is invalid, yet its banner uses the plan wording. Row six: an
  // unparsable date is invalid but echoed raw. The banner cuts the seconds ("08:00:00" to "08:00")
  // and keeps the "T" as written.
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
  EXPECT_EQ(UserProfile::planLine(std::nullopt), QStringLiteral("暂无套餐"));
}

TEST(UserProfileRecord, ServerDateTimes) {
  const QDateTime local(QDate(2025, 6, 1), QTime(12, 0, 1));
  const QDateTime utcNoon(QDate(2030, 1, 2), QTime(2, 0), Qt::UTC);
  struct Case {
    const char* text;
    std::optional<QDateTime> want;
  };
  // Times without a zone are local; blanks are trimmed and a space, a "T" or milliseconds are
  // allowed; a bare date is local midnight. The four zoned forms are one instant: 10:00 at +08:00
  // is 02:00 UTC, and 21:00 on 1 January at -05 is 02:00 UTC on 2 January. Bad fields, 30
  // February, trailing text, "null" and empty text give nothing.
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
      // Epoch milliseconds are compared so that different zone representations of one instant
      // match.
      EXPECT_EQ(got->toMSecsSinceEpoch(), c.want->toMSecsSinceEpoch());
    }
  }
  // A garbled expiry is no plan, not a plan ending at midnight.
  const UserProfile p =
      UserProfile::fromJson(J(R"({"user_type":1,"free_trial_expired":"2999-01-02 garbage"})"));
  // Had only the date part been read, year 2999 would count as a valid plan.
  EXPECT_FALSE(p.hasValidPlan());
}

TEST(ProductRecord, LenientMembersAndTexts) {
  struct Case {
    const char* json;
    const char* label;
    qint64 days;
    const char* price;
    const char* daily;
    const char* discount;
    int devices;
  };
  // Row one: day 0 falls back to 30 days for monthly; 19.9 / 30 = 0.663 gives a daily "0.66" and
  // "7折". Row two: halfyear is 180 days, 168 / 180 = 0.93, equal prices give no discount. Row
  // three: a discounted price of 0 falls back to the list price, 298 / 365 = 0.82. Row four: a
  // zero price gives "--" and no daily text. Row five: 9.9 / 7 = 1.41 and 9.9 / 12 gives "8折". Row
  // six: 96 of 100 gives no discount text.
  const Case cases[] = {
      {R"({"id":"2","title":"月卡","period":"monthly","list_price":"30","discounted_price":19.9,"day":0})",
       "月卡", 30, "￥19.9", "每天仅需 ￥0.66", "7折", 2},
      {R"({"name":"半年卡","period":"halfyear","price":168,"discount_price":"168","days":0})",
       "半年卡", 180, "￥168", "每天仅需 ￥0.93", "", 5},
      {R"({"title":"年卡","period":"yearly","list_price":298,"discounted_price":0})", "年卡", 365,
       "￥298", "每天仅需 ￥0.82", "", 5},
      {R"({"title":"体验卡","period":"trial","duration":"3","list_price":0})", "体验卡", 3, "--",
       "", "", 1},
      {R"({"title":"周卡","list_price":12,"discounted_price":9.9,"duration_days":"7"})", "周卡", 7,
       "￥9.9", "每天仅需 ￥1.41", "8折", 1},
      {R"({"title":"季卡","period":"quarterly","list_price":100,"discounted_price":96})", "季卡",
       90, "￥96", "每天仅需 ￥1.07", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Product p = Product::fromJson(J(c.json));
    EXPECT_EQ(p.periodLabel(), QString::fromUtf8(c.label));
    EXPECT_EQ(p.durationDays(), c.days);
    EXPECT_EQ(Product::priceText(p), QString::fromUtf8(c.price));
    EXPECT_EQ(p.dailyPriceText(), QString::fromUtf8(c.daily));
    EXPECT_EQ(p.discountText(), QString::fromUtf8(c.discount));
    EXPECT_EQ(Product::deviceAllowance(p), c.devices);
  }
  // Without a product the price is "--" and the allowance text is for 2 devices.
  EXPECT_EQ(Product::priceText(std::nullopt), QStringLiteral("--"));
  EXPECT_EQ(Product::deviceAllowanceText(std::nullopt), QStringLiteral("2 台设备"));

  // Only an array is a product list; the preselection prefers the weekly card.
  EXPECT_TRUE(Product::listFromJson(J(R"({"list":[{"id":1}]})")).isEmpty());
  const auto list = Product::listFromJson(
      J(R"([{"id":5,"title":"年卡"},{"id":2,"period":"monthly","title":"包月"},
                                               {"id":1,"title":"周卡"}])"));
  ASSERT_EQ(list.size(), 3);
  // The weekly card (title 周卡) is chosen though it comes last.
  EXPECT_EQ(defaultProduct(list)->id, 1);
  // Without it, the monthly product (id 2) wins over the yearly one.
  EXPECT_EQ(defaultProduct(list.mid(0, 2))->id, 2);
  // A list with no preferred kind falls back to its only product.
  EXPECT_EQ(defaultProduct(Product::listFromJson(J(R"([{"id":9,"title":"特惠"}])")))->id, 9);
  // An empty list has no default.
  EXPECT_EQ(defaultProduct({}), std::nullopt);
}

TEST(ProductRecord, NonFiniteOrHugePricesAreNoPrices) {
  struct Case {
    const char* json;
    const char* price;
    const char* daily;
  };
  const Case cases[] = {
      {R"({"price":"inf","day":7})", "--", ""},
      {R"({"price":"nan","discount_price":"-inf","day":7})", "--", ""},
      {R"({"list_price":30,"discounted_price":"INF","day":"1e30"})", "￥30", ""},
      {R"({"list_price":14,"day":"9223372036854775808"})", "￥14", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Product p = Product::fromJson(J(c.json));
    EXPECT_EQ(Product::priceText(p), QString::fromUtf8(c.price));
    EXPECT_EQ(p.dailyPriceText(), QString::fromUtf8(c.daily));
    EXPECT_EQ(p.discountText(), QString());
  }
}

TEST(FormatPrice, Table) {
  // At most two decimals, trailing zeros dropped: 19.90 gives "19.9", 20.00 gives "20", and 0.656
  // rounds to "0.66".
  const std::pair<double, const char*> cases[] = {{19.90, "19.9"}, {20.00, "20"}, {19.99, "19.99"},
                                                  {0.656, "0.66"}, {100, "100"},  {0.1, "0.1"}};
  for (const auto& [value, want] : cases)
    EXPECT_EQ(formatPrice(value), QString::fromLatin1(want)) << value;
}

TEST(OrderRecord, LenientMembersAndWords) {
  struct Case {
    const char* json;
    const char* id;
    const char* no;
    const char* name;
    const char* amount;
    const char* status;
    const char* pay;
  };
  // Row one: the blank order_no falls back to order_id and "19.90" becomes "￥19.9". Row two: with
  // no order_id, id 77 becomes the text "77", name and amount come from product_info, and
  // pay_status matches regardless of case. Row three: an empty order_id yields to id "B2", status
  // 7 is unknown, a string product_info is ignored and a missing pay type shows "--". Row four: an
  // unknown pay type is echoed. Row five: status 0 with pay_status "closed" is unknown. Row six: "
  // Canceled " is trimmed.
  const Case cases[] = {
      {R"({"order_id":"A1","order_no":" ","id":9,"title":"月卡","amount":"19.90","status":"2","pay_type":"alipay"})",
       "A1", "A1", "月卡", "￥19.9", "已支付", "支付宝"},
      {R"({"id":77,"product_info":{"title":"周卡","discounted_price":"9.9"},"pay_status":"ReFuNdEd","pay_type":"wechat"})",
       "77", "77", "周卡", "￥9.9", "已退款", "微信"},
      {R"({"order_id":"","id":"B2","status":7,"amount":0,"product_info":"x"})", "B2", "B2", "",
       "￥0", "未知状态", "--"},
      {R"({"order_id":"C3","status":"unpaid","pay_type":"card"})", "C3", "C3", "", "￥0", "待支付",
       "card"},
      {R"({"order_id":"D4","status":0,"pay_status":"closed"})", "D4", "D4", "", "￥0", "未知状态",
       "--"},
      {R"({"order_id":"E5","status":" Canceled "})", "E5", "E5", "", "￥0", "已取消", "--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Order o = Order::fromJson(J(c.json));
    EXPECT_EQ(o.order_id, QString::fromUtf8(c.id));
    EXPECT_EQ(o.order_no, QString::fromUtf8(c.no));
    EXPECT_EQ(o.product_name, QString::fromUtf8(c.name));
    EXPECT_EQ(o.amountText(), QString::fromUtf8(c.amount));
    EXPECT_EQ(o.statusWord(), QString::fromUtf8(c.status));
    EXPECT_EQ(o.payTypeText(), QString::fromUtf8(c.pay));
  }
  // A payload that is not an object gives an empty order instead of throwing.
  EXPECT_EQ(Order::fromJson(J("[1]")).order_id, QString());
  // The non-object element 5 is skipped.
  EXPECT_EQ(Order::listFromJson(J(R"({"records":[{"id":1},5,{"id":2}]})")).size(), 2);
  EXPECT_EQ(OrderPayment::fromJson(J(R"({"order_id":12,"pay_info":null})")).pay_url, QString());
  // A numeric status is kept as the text "1", while a null payload throws.
  EXPECT_EQ(OrderStatus::fromJson(J(R"({"status":1})")).status, QStringLiteral("1"));
  EXPECT_THROW(OrderStatus::fromJson(J("null")), PayloadTypeError);
}

TEST(NodeRecords, GroupsFlatListsAndLatency) {
  // Group type "1" reads as 1; a node id comes from "node_id" or "id"; a node without its own logo
  // takes the group's image; latency " 48 " becomes "48ms"; a "list" that is not an array gives a
  // group without nodes.
  const auto groups = parseNodeGroups(J(R"({"node_list":[
      {"type":"1","name":"美国","image":"us.png","children":[{"node_id":"301","name":"美国 01"},
                                                             {"id":302,"name":"x","logoUrl":"own.png","latency":" 48 "}]},
      {"type":2,"title":"日本","list":"not an array"}]})"));
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0].type, 1);
  EXPECT_EQ(groups[0].title, QStringLiteral("美国"));
  ASSERT_EQ(groups[0].nodes.size(), 2);
  EXPECT_EQ(groups[0].nodes[0].id, 301);
  EXPECT_EQ(groups[0].nodes[0].logo, QStringLiteral("us.png"));
  EXPECT_EQ(groups[0].nodes[1].logo, QStringLiteral("own.png"));
  EXPECT_EQ(groups[0].nodes[1].latencyText, QStringLiteral("48ms"));
  EXPECT_TRUE(groups[1].nodes.isEmpty());
  // A node without latency gets a value that may vary between calls; the 50 repetitions check each
  // result stays within 175–194 for the group name 美国.
  for (int i = 0; i < 50; ++i) {
    const int ms = groups[0].nodes[0].latencyText.chopped(2).toInt();
    EXPECT_TRUE(ms >= 175 && ms <= 194) << ms;
    const QString again = nodeLatencyText(QJsonValue(), QStringLiteral("美国"), QString());
    EXPECT_TRUE(again.chopped(2).toInt() >= 175 && again.chopped(2).toInt() <= 194);
  }

  // A flat node list becomes one group with the default title and type 0; "60ms" is kept and level
  // "1" reads as 1.
  const auto flat = parseNodeGroups(
      J(R"([{"id":1,"name":"新加坡 1","latency":"60ms"},{"id":"2","name":"韩国 A","level":"1"}])"));
  ASSERT_EQ(flat.size(), 1);
  EXPECT_EQ(flat[0].title, QStringLiteral("普通线路"));
  EXPECT_EQ(flat[0].type, 0);
  ASSERT_EQ(flat[0].nodes.size(), 2);
  EXPECT_EQ(flat[0].nodes[0].latencyText, QStringLiteral("60ms"));
  EXPECT_EQ(flat[0].nodes[1].level, 1);
  // Estimates come from the node name: 13–32 for this one, 75–94 for 新加坡-2 and 22–41 for other
  // names, where a blank latency also counts as missing.
  const int korea = flat[0].nodes[1].latencyText.chopped(2).toInt();
  EXPECT_TRUE(korea >= 13 && korea <= 32) << korea;
  const int sg =
      nodeLatencyText(QJsonValue(), QString(), QStringLiteral("新加坡-2")).chopped(2).toInt();
  EXPECT_TRUE(sg >= 75 && sg <= 94) << sg;
  const int other =
      nodeLatencyText(J("\"  \""), QString(), QStringLiteral("德国")).chopped(2).toInt();
  EXPECT_TRUE(other >= 22 && other <= 41) << other;

  // An element is a group when any of the four members holds an array, not
  // only the first one present.
  const auto mixed =
      parseNodeGroups(J(R"([{"title":"台湾","list":"n/a","nodes":[{"id":5,"name":"台湾 1"}]},
                                           {"id":6,"name":"plain"}])"));
  // The plain element still gives an entry, one without nodes.
  ASSERT_EQ(mixed.size(), 2);
  EXPECT_EQ(mixed[0].title, QStringLiteral("台湾"));
  ASSERT_EQ(mixed[0].nodes.size(), 1);
  EXPECT_EQ(mixed[0].nodes[0].id, 5);
  EXPECT_TRUE(mixed[1].nodes.isEmpty());

  // An empty array, an object without a node list and null all give no groups.
  EXPECT_TRUE(parseNodeGroups(J("[]")).isEmpty());
  EXPECT_TRUE(parseNodeGroups(J(R"({"regions":{}})")).isEmpty());
  EXPECT_TRUE(parseNodeGroups(J("null")).isEmpty());
  EXPECT_EQ(DefaultNodeInfo::fromJson(J(R"({"default_node":{"id":"101","name":"香港 01"}})"))
                .default_node->id,
            101);
  // A default_node that is not an object gives no node.
  EXPECT_FALSE(DefaultNodeInfo::fromJson(J(R"({"default_node":[]})")).default_node.has_value());
}

TEST(NodeConfigRecord, EngineProfileAndEffectiveNode) {
  struct Case {
    const char* json;
    bool singBox;
    const char* profile;
    qint64 effective;  // asked for node 5
  };
  // Row one: a non-blank config is used and node_id "8" wins over the requested 5. Row two: a
  // blank config falls back to ovpn_cfg, and selected_node_id 9 beats node_id 8. Row three: a
  // trimmed " v2ray_subscribe " with a subscribe object is sing-box, and selected_node_id 0 falls
  // back to 5. Row four, uppercase with a string subscribe, is not.
  const Case cases[] = {
      {R"({"config":"client\n","ovpn_cfg":"other","node_id":"8"})", false, "client\n", 8},
      {R"({"config":"  \n","ovpn_cfg":"remote x","selected_node_id":9,"node_id":8})", false,
       "remote x", 9},
      {R"({"protocol_type":" v2ray_subscribe ","subscribe":{"body_base64":"dmxlc3M="},"selected_node_id":0})",
       true, "", 5},
      {R"({"protocol_type":"V2RAY_SUBSCRIBE","subscribe":"x"})", false, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const NodeConfig n = NodeConfig::fromJson(J(c.json));
    EXPECT_EQ(n.isSingBox(), c.singBox);
    EXPECT_EQ(n.openVpnProfileText(), QString::fromUtf8(c.profile));
    EXPECT_EQ(n.effectiveNodeId(5), c.effective);
  }
  const NodeConfig bare = NodeConfig::fromJson(J(R"({"switched":"true"})"));
  // A missing protocol type defaults to "openvpn", and the string "true" sets switched.
  EXPECT_EQ(bare.protocol_type, QStringLiteral("openvpn"));
  EXPECT_TRUE(bare.switched);
  // body_base64 is kept as received, not decoded.
  EXPECT_EQ(NodeConfig::fromJson(J(R"({"subscribe":{"body_base64":"YWJj"}})")).subscribe_body,
            QStringLiteral("YWJj"));
  EXPECT_THROW(NodeConfig::fromJson(J("\"text\"")), PayloadTypeError);
}

TEST(PayChannelRecord, ChannelsThenPayOptions) {
  // Channel 11 skips its blank method, trims the other and, with an empty name, takes its label
  // from the pay type; channel 13 has only a blank method and 14 a string, so both are dropped;
  // pay_options is ignored because channels gave entries.
  const auto channels = PayChannel::listFromJson(J(R"({"channels":[
      {"id":"11","name":"","supported_methods":["", " alipay "]},
      {"id":12,"supported_methods":["wechat"]},
      {"id":13,"name":"银联","supported_methods":[""]},
      {"id":14,"supported_methods":"alipay"}],
      "pay_options":[{"channel_id":1,"pay_type":"alipay","label":"x"}]})"));
  ASSERT_EQ(channels.size(), 2);
  EXPECT_EQ(channels[0].channel_id, 11);
  EXPECT_EQ(channels[0].pay_type, QStringLiteral("alipay"));
  EXPECT_EQ(channels[0].label, QStringLiteral("支付宝"));
  EXPECT_EQ(channels[1].label, QStringLiteral("微信"));

  const auto options =
      PayChannel::listFromJson(J(R"({"channels":[{"id":1,"supported_methods":["",null]}],
      "pay_options":[{"channel_id":"3","pay_type":"wxpay","label":"微信支付","channel_name":"n"}]})"));
  // With no usable channel, pay_options is used: channel_id "3" reads as 3 and the given label is
  // kept.
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0].channel_id, 3);
  EXPECT_EQ(options[0].pay_type, QStringLiteral("wxpay"));
  EXPECT_EQ(options[0].label, QStringLiteral("微信支付"));
  EXPECT_TRUE(PayChannel::listFromJson(J("{}")).isEmpty());
  // An object without lists gives nothing, while an array payload throws.
  EXPECT_THROW(PayChannel::listFromJson(J("[]")), PayloadTypeError);
}

TEST(DeviceRecordTexts, NamesTimesAndDetail) {
  const qint64 instant = 1714558830;
  const auto seconds = DeviceRecord::fromJson(
      J(QByteArray("{\"create_time\":" + QByteArray::number(instant) + "}")));
  const auto millis = DeviceRecord::fromJson(
      J(QByteArray("{\"create_time\":\"" + QByteArray::number(instant * 1000) + "\"}")));
  // create_time in seconds and in milliseconds as text give the same time text.
  EXPECT_EQ(seconds.timeText(), millis.timeText());
  EXPECT_EQ(seconds.timeText(),
            QDateTime::fromSecsSinceEpoch(instant).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  // Zero means no time.
  EXPECT_EQ(DeviceRecord::fromJson(J(R"({"create_time":0})")).timeText(), QString());

  struct Case {
    const char* json;
    const char* name;
    const char* detail;
  };
  const QString t = seconds.timeText();
  // The name is the trimmed brand, else oem, else uuid, else the default label; the text "null" is
  // kept as a brand. The detail joins oem, ip and "v" + version with " · ", and version 0 is left
  // out.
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
  // A create_time is added at the end of the detail.
  EXPECT_EQ(withTime.detailLine(), QStringLiteral("9.9.9.9 · ") + t);
  // Spaces around the stored uuid and the given one do not matter.
  EXPECT_TRUE(DeviceRecord::fromJson(J(R"({"uuid":" abc "})")).isCurrent(QStringLiteral("abc ")));
  EXPECT_EQ(DeviceRecord::listFromJson(J(R"({"list":[{"uuid":"a"},{"uuid":"b"}]})")).size(), 2);
  // With "list" null, the devices come from "data".
  EXPECT_EQ(DeviceRecord::listFromJson(J(R"({"list":null,"data":[{"uuid":"a"}]})")).size(), 1);
}

TEST(SmallRecords, ShareSignVersionAndNotice) {
  const ShareInfo s = ShareInfo::fromJson(J(
      R"({"invite_code":"AB12","share_url":"https://x","invite_gift_duration":"1440","qr_code":"q"})"));
  EXPECT_EQ(s.invite_code, QStringLiteral("AB12"));
  // Numbers given as strings are read as numbers.
  EXPECT_EQ(s.invite_gift_duration, 1440);
  EXPECT_EQ(ShareInfo::fromJson(J("null")).invite_code, QString());
  const SignInfo sign = SignInfo::fromJson(J(R"({"signed":"1","duration":60.0})"));
  EXPECT_EQ(sign.signed_, 1);
  // The real 60.0 reads as the integer 60.
  EXPECT_EQ(sign.duration, 60);
  const VersionInfo v =
      VersionInfo::fromJson(J(R"({"version":1.1,"download_url":"u","force_update":"1"})"));
  // The number 1.1 becomes the text "1.1".
  EXPECT_EQ(v.version, QStringLiteral("1.1"));
  EXPECT_TRUE(v.force_update);
  // Only "1" sets force_update; "yes" does not.
  EXPECT_FALSE(VersionInfo::fromJson(J(R"({"force_update":"yes"})")).force_update);

  struct Case {
    const char* json;
    const char* want;
  };
  // A string is trimmed. In a list, each item's title wins over its content and blank items are
  // skipped, with the rest joined by a run of spaces; "records" items may be objects with "notice"
  // or bare strings. An object whose "list" is not an array is read itself, its blank title
  // yielding to content. Numbers and null give empty text.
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
