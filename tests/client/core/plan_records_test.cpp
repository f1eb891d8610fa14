// Plans read leniently and their price texts.
#include "core/plan_records.h"

#include <gtest/gtest.h>

#include "json_literal.h"

using namespace tavrix::client;

namespace {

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
  // Days come from period, or from duration or duration_days, and a day of 0 is ignored. The price
  // is the discounted one when above zero, else the list price, with -- for none. The daily text
  // divides the price by the days to two places, so 19.9 / 30 gives 0.66. The discount is the
  // ratio in tenths: 19.9 / 30 gives 7 and 9.9 / 12 gives 8, while 96 / 100 gives none. The device
  // allowance runs from 1 to 5 by plan.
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
  // Without a product the price is --, and the allowance text names 2 devices.
  EXPECT_EQ(Product::priceText(std::nullopt), QStringLiteral("--"));
  EXPECT_EQ(Product::deviceAllowanceText(std::nullopt), QStringLiteral("2 台设备"));

  // Only an array is a product list; the preselection prefers the weekly card.
  EXPECT_TRUE(Product::listFromJson(J(R"({"list":[{"id":1}]})")).isEmpty());
  const auto list = Product::listFromJson(
      J(R"([{"id":5,"title":"年卡"},{"id":2,"period":"monthly","title":"包月"},
                                               {"id":1,"title":"周卡"}])"));
  ASSERT_EQ(list.size(), 3);
  // The weekly card title wins. Without it the monthly period wins, a one-element list yields its
  // only product, and an empty list yields none.
  EXPECT_EQ(defaultProduct(list)->id, 1);
  EXPECT_EQ(defaultProduct(list.mid(0, 2))->id, 2);
  EXPECT_EQ(defaultProduct(Product::listFromJson(J(R"([{"id":9,"title":"特惠"}])")))->id, 9);
  EXPECT_EQ(defaultProduct({}), std::nullopt);
}

// Infinite, NaN or out-of-range values count as missing. An infinite price leaves --, an infinite
// discount falls back to the list price 30, and a day count of 1e30, or one past the 64-bit
// maximum, yields no daily text.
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
    // None of these rows has a discount text.
    EXPECT_EQ(p.discountText(), QString());
  }
}

// Prices print with up to two decimals and no trailing zeros, so 20.00 prints 20 and 0.656 rounds
// to 0.66.
TEST(FormatPrice, Table) {
  const std::pair<double, const char*> cases[] = {{19.90, "19.9"}, {20.00, "20"}, {19.99, "19.99"},
                                                  {0.656, "0.66"}, {100, "100"},  {0.1, "0.1"}};
  for (const auto& [value, want] : cases)
    EXPECT_EQ(formatPrice(value), QString::fromLatin1(want)) << value;
}

}  // namespace
