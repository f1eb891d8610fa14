// Commerce: plans, pay channels, orders and their status.
#include <stdexcept>

#include "routes.h"
#include "util.h"

namespace tavrix::sim {
namespace {

// Alternative member names and number/text forms, as the real server mixes them.
const json& plans() {
  static const json kPlans = json::array({
      {{"id", 1},
       {"title", "周卡"},
       {"period", "weekly"},
       {"list_price", "12"},
       {"discounted_price", 9.9},
       {"day", 7}},
      {{"id", 2},
       {"title", "月卡"},
       {"period", "monthly"},
       {"list_price", 30},
       {"discounted_price", "19.9"},
       {"days", 30}},
      {{"id", 3},
       {"title", "季卡"},
       {"period", "quarterly"},
       {"price", 88},
       {"discount_price", 68},
       {"duration_days", 90}},
      {{"id", 4},
       {"name", "半年卡"},
       {"period", "halfyear"},
       {"list_price", 168},
       {"discounted_price", 128}},
      {{"id", 5},
       {"title", "年卡"},
       {"period", "yearly"},
       {"list_price", 298},
       {"discounted_price", 198},
       {"day", 0}},
  });
  return kPlans;
}

const json* findPlan(int64_t productId) {
  for (const json& p : plans()) {
    // Linear search in catalogue order; nullptr for unknown ids.
    if (p["id"].get<int64_t>() == productId) return &p;
  }
  return nullptr;
}

int64_t planDays(int64_t productId) {
  const json* p = findPlan(productId);
  // Days come from the period text alone, ignoring day, days or duration_days; plan 5 with "day" 0
  // still gives 365, and an unknown or missing plan gives 30.
  const std::string period = p ? p->value("period", std::string()) : "";
  if (period == "weekly") return 7;
  if (period == "quarterly") return 90;
  if (period == "halfyear") return 180;
  if (period == "yearly") return 365;
  return 30;
}

json statusValue(const std::string& form, OrderState state) {
  const int n = static_cast<int>(state);
  // "text" gives the enum number as a string, "word" gives a name, and any other setting gives the
  // plain number. These are one above the codes queryStatus returns.
  if (form == "text") return std::to_string(n);
  if (form == "word") {
    static const char* words[] = {"", "pending", "paid", "refunded", "failed"};
    return words[n];
  }
  return n;
}

json orderJson(const State& s, const Order& o) {
  json j = {{"id", o.orderId},
            {"order_id", o.orderId},
            {"order_no", "NO" + o.orderId},
            {"product_name", o.productName},
            {"amount", o.amount},
            {"status", statusValue(s.commerce.historyStatus, o.state)},
            {"pay_type", o.payType},
            {"created_at", dateTimeText(o.createdAt)},
            {"paid_at", o.paidAt ? json(dateTimeText(o.paidAt)) : json(nullptr)},
            {"product_info", {{"title", o.productName}, {"discounted_price", o.amount}}}};
  // extra is merged last as a JSON merge patch, so its members override the built ones and null
  // members delete them.
  j.merge_patch(o.extra);
  return j;
}

json listPlans(State& s, const Request& req) {
  const std::string platform = req.field("platform");
  // PC plans can be switched off by an option; any platform other than pc or android, including a
  // missing one, gets an empty list.
  if (platform == "pc" && s.options.noPcPlans) return json::array();
  if (platform != "pc" && platform != "android") return json::array();
  return plans();
}

json payChannels(State&, const Request&) {
  return json{{"channels",
               {{{"id", 11}, {"name", "支付宝"}, {"supported_methods", {"alipay"}}},
                {{"id", 12}, {"name", ""}, {"supported_methods", {"", "wxpay"}}},
                {{"id", 13}, {"name", "银联"}, {"supported_methods", {""}}}}},
              {"pay_options",
               {{{"channel_id", 11},
                 {"pay_type", "alipay"},
                 {"label", "支付宝"},
                 {"channel_name", "alipay-web"}}}}};
}

json pay(State& s, const Request& req) {
  User& u = s.requireUser(req);
  if (!req.bodyJson.is_object()) throw ApiError{400, "请求格式错误"};
  const int64_t productId = toInt(req.bodyJson.value("product_id", json(0)));
  if (!findPlan(productId)) throw ApiError{404, "套餐不存在"};
  const json payType = req.bodyJson.value("pay_type", json("alipay"));
  // A non-string pay_type is stored as its JSON text, so 3 becomes "3".
  Order& o = createOrder(s, u.id, productId,
                         payType.is_string() ? payType.get<std::string>() : payType.dump());
  return json{{"order_id", o.orderId},
              {"pay_info", s.baseUrl + "/pay/checkout?order_id=" + o.orderId},
              {"pay_type", o.payType},
              {"pay_channel", req.bodyJson.value("channel_id", json(0))}};
}

// The status query speaks its own numbers: 0 pending, 1 paid, 2 refunded, 3 failed.
json queryStatus(State& s, const Request& req) {
  s.requireUser(req);
  auto it = s.orders.find(req.field("order_id"));
  if (it == s.orders.end()) throw ApiError{404, "订单不存在"};
  Order& o = it->second;
  // Every query is counted. With paidAfter 2, the first query still answers pending and the second
  // settles with the configured outcome. paidAfter -1 never settles, and 0 settles on the first
  // query.
  ++o.queries;
  if (o.state == OrderState::Pending && s.commerce.paidAfter >= 0 &&
      o.queries >= s.commerce.paidAfter) {
    settleOrder(s, o, s.commerce.outcome);
  }
  // The enum value minus one gives the status query's numbering.
  const int code = static_cast<int>(o.state) - 1;
  return json{
      {"status", s.commerce.queryStatusType == "number" ? json(code) : json(std::to_string(code))}};
}

json history(State& s, const Request& req) {
  User& u = s.requireUser(req);
  json list = json::array();
  for (const auto& [id, o] : s.orders) {
    if (o.userId == u.id) list.push_back(orderJson(s, o));
  }
  return json{{"list", list}, {"total", list.size()}};
}

json detail(State& s, const Request& req) {
  User& u = s.requireUser(req);
  auto it = s.orders.find(req.field("order_id"));
  // Another user's order is reported as missing rather than forbidden.
  if (it == s.orders.end() || it->second.userId != u.id) throw ApiError{404, "订单不存在"};
  return orderJson(s, it->second);
}

}  // namespace

Order& createOrder(State& s, int64_t userId, int64_t productId, const std::string& payType) {
  const json* plan = findPlan(productId);
  // This throws invalid_argument, not ApiError; pay checks findPlan first so clients get 404,
  // while /_sim/orders turns it into a 400.
  if (!plan) throw std::invalid_argument("no plan " + std::to_string(productId));
  Order o;
  o.orderId = s.nextOrderId();
  o.userId = userId;
  o.productId = productId;
  // The name is taken from title, then name, then a fixed fallback.
  o.productName = plan->value("title", plan->value("name", std::string("套餐")));
  const json price =
      plan->contains("discounted_price") ? (*plan)["discounted_price"] : (*plan)["discount_price"];
  // String prices are parsed, so "19.9" becomes 19.9; plan 3 has only discount_price and is read
  // through the fallback.
  o.amount = price.is_string() ? std::stod(price.get<std::string>()) : price.get<double>();
  o.payType = payType;
  o.createdAt = nowSeconds();
  // The returned reference points into s.orders.
  return s.orders[o.orderId] = o;
}

void settleOrder(State& s, Order& o, OrderState to) {
  if (o.state == to) return;
  // Only the Pending to Paid move grants time; other changes, such as Paid to Refunded, only
  // change the state and take nothing back.
  const bool paysNow = to == OrderState::Paid && o.state == OrderState::Pending;
  o.state = to;
  if (!paysNow) return;
  o.paidAt = nowSeconds();
  auto it = s.users.find(o.userId);
  if (it == s.users.end()) return;
  it->second.userType = 2;
  // VIP is extended from the later of now and the current expiry: a monthly plan bought with no
  // VIP gives now plus 30 days, and one bought with 10 days left stacks to 40.
  it->second.vipBasicUntil =
      std::max(it->second.vipBasicUntil, nowSeconds()) + planDays(o.productId) * kDay;
}

std::vector<ApiRoute> commerceRoutes() {
  return {
      {"POST", "/api/product/list", listPlans},
      {"GET", "/api/order/pay/channels", payChannels},
      {"POST", "/api/order/android/pay", pay},
      {"POST", "/api/order/android/queryStatus", queryStatus},
      {"POST", "/api/order/my/history", history},
      {"GET", "/api/order/my/detail", detail},
  };
}

}  // namespace tavrix::sim
