// Orders and payment channels read leniently, with their words.
#include "core/order_records.h"

#include <gtest/gtest.h>

#include "core/api_exception.h"
#include "json_literal.h"

using namespace tavrix::client;

namespace {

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
  // order_id falls back to id when empty, and order_no falls back to order_id when blank. The name
  // and the amount can come from product_info. Amounts print with ￥ and no trailing zeros, so
  // 19.90 becomes 19.9. Status words come from status or pay_status, trimmed and matched in any
  // case; 7, or 0 with pay_status closed, gives the unknown word. Known pay types get words,
  // others print as they are, and a missing one prints --.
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
  // A non-object gives an empty order instead of throwing.
  EXPECT_EQ(Order::fromJson(J("[1]")).order_id, QString());
  // The non-object entry 5 in records is skipped.
  EXPECT_EQ(Order::listFromJson(J(R"({"records":[{"id":1},5,{"id":2}]})")).size(), 2);
  // A null pay_info leaves pay_url empty.
  EXPECT_EQ(OrderPayment::fromJson(J(R"({"order_id":12,"pay_info":null})")).pay_url, QString());
  // A numeric status is kept as text, and a null payload throws.
  EXPECT_EQ(OrderStatus::fromJson(J(R"({"status":1})")).status, QStringLiteral("1"));
  EXPECT_THROW(OrderStatus::fromJson(J("null")), PayloadTypeError);
}

TEST(PayChannelRecord, ChannelsThenPayOptions) {
  // Each channel yields its non-blank supported method, trimmed. A channel with only blank
  // methods, or with a string instead of a list, is dropped. An empty name gets the method's word
  // as its label. Because the channels gave entries, pay_options are not used.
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

  // This channel has no usable method, so pay_options are used instead: the string channel_id
  // reads as 3 and the given label is kept.
  const auto options =
      PayChannel::listFromJson(J(R"({"channels":[{"id":1,"supported_methods":["",null]}],
      "pay_options":[{"channel_id":"3","pay_type":"wxpay","label":"微信支付","channel_name":"n"}]})"));
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0].channel_id, 3);
  EXPECT_EQ(options[0].pay_type, QStringLiteral("wxpay"));
  EXPECT_EQ(options[0].label, QStringLiteral("微信支付"));
  // An object without channels gives none, while an array throws.
  EXPECT_TRUE(PayChannel::listFromJson(J("{}")).isEmpty());
  EXPECT_THROW(PayChannel::listFromJson(J("[]")), PayloadTypeError);
}

}  // namespace
