// Channels, orders and the payment flow against the simulator: the platform
// the requests name, the order's body, history and detail, and startPayment
// to every end it can reach.
#include <QJsonDocument>
#include <QJsonObject>

#include "account/payment_poller.h"
#include "account_fixture.h"
#include "pump_until.h"

namespace accounttest {
namespace {

// Used as a one-time fault on the plan list, this empties the pc answer, so the service falls back
// to android.
const json kEmptyList = {{"code", 200}, {"msg", "success"}, {"data", json::array()}};

TEST_F(AccountTest, ChannelsAndOrdersNameThePlatformThePlansWereFoundFor) {
  for (bool androidOnly : {false, true}) {
    SCOPED_TRACE(androidOnly ? "android only" : "pc");
    sim.reset();
    signInDemo();
    if (androidOnly) {
      sim.addFault({{"path", "/api/product/list"}, {"envelope", kEmptyList}, {"times", 1}});
    }
    // This CommerceService remembers the platform found by listProducts, so the channel and order
    // calls below must use the same instance.
    CommerceService commerce(client->api());
    const QList<Product> plans = testkit::run(commerce.listProducts());
    ASSERT_FALSE(plans.isEmpty());
    const QList<PayChannel> channels = testkit::run(commerce.listPayChannels());
    ASSERT_FALSE(channels.isEmpty());
    const std::string plat = androidOnly ? "android" : "pc";
    // The channel list names the platform as a query parameter, while the order below sends it
    // inside a JSON body.
    EXPECT_EQ(lastRequest("/api/order/pay/channels")["query"]["plat"], plat);

    // plans[1] is used rather than the first plan, to show the product id comes from the plan
    // passed in.
    const OrderPayment order = testkit::run(commerce.createOrder(plans[1], channels[0]));
    EXPECT_FALSE(order.order_id.isEmpty());
    EXPECT_TRUE(order.pay_url.contains(order.order_id));
    // The order body is JSON rather than a form. It is parsed whole and compared with exactly four
    // keys, so any extra key fails the check.
    const json body = json::parse(lastRequest("/api/order/android/pay")["body"].get<std::string>());
    EXPECT_EQ(body, (json{{"product_id", plans[1].id},
                          {"plat", plat},
                          {"channel_id", channels[0].channel_id},
                          {"pay_type", channels[0].pay_type.toStdString()}}));

    // A freshly created, unpaid order reads status "0". Its status query is a form holding only
    // order_id.
    EXPECT_EQ(testkit::run(commerce.queryOrderStatus(order.order_id)).status, "0");
    EXPECT_EQ(lastForm("/api/order/android/queryStatus"),
              QStringList({"order_id=" + order.order_id}));
  }
}

TEST_F(AccountTest, OrderHistoryAndDetail) {
  signInDemo();
  // Creates an already-paid order for product 2 directly in the simulator, without going through a
  // payment.
  const json made = sim.post("/_sim/orders", R"({"product_id":2,"state":"paid"})");
  const QString id = QString::fromStdString(made["order_id"].get<std::string>());

  const QList<Order> orders = testkit::run(client->commerce().listOrders());
  ASSERT_EQ(orders.size(), 1);
  EXPECT_EQ(orders[0].order_id, id);
  EXPECT_EQ(orders[0].statusWord(), "已支付");
  const Order detail = testkit::run(client->commerce().getOrderDetail(id));
  EXPECT_EQ(detail.order_id, id);
  // The detail request names the order in its query string.
  EXPECT_EQ(lastRequest("/api/order/my/detail")["query"]["order_id"], id.toStdString());

  // An unknown order id yields the server's message, passed through unchanged.
  EXPECT_EQ(failureOf(client->commerce().getOrderDetail("nope")), "订单不存在");
  // A code/msg fault on the history path makes listOrders fail with that msg.
  sim.addFault({{"path", "/api/order/my/history"}, {"code", 500}, {"msg", "服务繁忙"}});
  EXPECT_EQ(failureOf(client->commerce().listOrders()), "服务繁忙");
}

struct PaymentCase {
  std::string name;
  json commerce;        // POST /_sim/commerce
  json fault;           // on one path, or null
  bool fetch = true;    // the browser loads the page (the simulator settles the order)
  bool refuse = false;  // the launcher does not open the page
  QStringList wantTrail;
  int wantQueries;
};

TEST_F(AccountTest, PaymentEndsInEachOutcome) {
  const QString opened = "已打开支付页面，正在等待支付结果";
  // Replaces the order-creation answer with a success envelope around data, so incomplete or bad
  // order payloads can be fed to the client.
  auto order = [](json data) {
    return json{{"path", "/api/order/android/pay"},
                {"envelope", {{"code", 200}, {"msg", "success"}, {"data", std::move(data)}}}};
  };
  // With the poller's limit of 6 set below, an order that never settles stops after 6 queries with
  // the timeout text. Two HTTP 500 answers followed by a paid one take 3 queries. An answer
  // delayed past the wait still appends success after the timeout text.
  const std::vector<PaymentCase> cases = {
      {"paid in the browser", {}, nullptr, true, false, {"正在创建订单", opened, "支付成功"}, 1},
      {"paid on the fifth query",
       {{"paid_after", 5}},
       nullptr,
       false,
       false,
       {"正在创建订单", opened, "支付成功"},
       5},
      {"refunded",
       {{"outcome", "refunded"}},
       nullptr,
       true,
       false,
       {"正在创建订单", opened, "订单已退款"},
       1},
      {"failed",
       {{"outcome", "failed"}},
       nullptr,
       true,
       false,
       {"正在创建订单", opened, "支付失败"},
       1},
      {"never settles",
       {{"outcome", "pending"}},
       nullptr,
       true,
       false,
       {"正在创建订单", opened, "支付状态查询超时"},
       6},
      {"paid, answered after the wait ran out",
       {},
       {{"path", "/api/order/android/queryStatus"}, {"delay_ms", 1000}},
       true,
       false,
       {"正在创建订单", opened, "支付状态查询超时", "支付成功"},
       6},
      {"failing queries are skipped",
       {},
       {{"path", "/api/order/android/queryStatus"}, {"status", 500}, {"body", ""}, {"times", 2}},
       true,
       false,
       {"正在创建订单", opened, "支付成功"},
       3},
      {"page not opened",
       {},
       nullptr,
       true,
       true,
       {"正在创建订单", "支付页面打不开，请稍后重试"},
       0},
      {"no order number",
       {},
       order({{"pay_info", "http://127.0.0.1:1/pay"}}),
       true,
       false,
       {"正在创建订单", "订单编号为空"},
       0},
      {"no payment link",
       {},
       order({{"order_id", "O-1"}}),
       true,
       false,
       {"正在创建订单", "订单支付链接为空"},
       0},
      {"creation refused",
       {},
       {{"path", "/api/order/android/pay"}, {"code", 404}, {"msg", "套餐不存在"}},
       true,
       false,
       {"正在创建订单", "创建订单失败：套餐不存在"},
       0},
      {"a file link is not opened",
       {},
       order({{"order_id", "O-3"}, {"pay_info", "file:///etc/passwd"}}),
       true,
       false,
       {"正在创建订单", "支付页面打不开，请稍后重试"},
       0},
      {"unusable link",
       {},
       order({{"order_id", "O-2"}, {"pay_info", "http://[::1"}}),
       true,
       false,
       {"正在创建订单", "创建订单失败：支付链接无效：http://[::1"},
       0},
  };
  for (const PaymentCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    if (!c.commerce.is_null()) sim.post("/_sim/commerce", c.commerce.dump());
    if (!c.fault.is_null()) sim.addFault(c.fault);
    newClient();
    // The poll options are set before startPayment, which is where the poll begins.
    client->session().paymentPoller().setOptions({150ms, 6});
    browser->fetch = c.fetch;
    browser->refuse = c.refuse;
    const UserProfile before = signInDemo();
    // startPayment reads the signed-in profile from the session, so it is set there. before is
    // kept so the expiry can be compared at the end.
    client->session().setProfile(before);
    const QList<Product> plans = testkit::run(client->commerce().listProducts());
    const QList<PayChannel> channels = testkit::run(client->commerce().listPayChannels());
    // Clearing the trail drops the texts from signing in and listing, leaving only this payment's
    // texts.
    client->trail().clear();

    // The caller is told the start's own outcome, the trail's second text.
    EXPECT_EQ(paymentOutcome(client->session().startPayment(channels[0], plans[1])),
              c.wantTrail.value(1));
    // startPayment must not leave the session busy once it returns, even while the poll carries
    // on.
    EXPECT_FALSE(client->session().busy());
    PaymentPoller& poller = client->session().paymentPoller();
    // Pumps the event loop for up to 5000 ms until the trail matches. On timeout, the actual trail
    // is printed joined with " | ".
    EXPECT_TRUE(tavrix::test::PumpUntil([&] { return client->trail() == c.wantTrail; }, 5000))
        << client->trail().join(" | ").toStdString();
    EXPECT_FALSE(poller.running());
    // A stopped poll asks no more.
    EXPECT_TRUE(tavrix::test::StaysFalseFor(
        60, [&] { return requestCount("/api/order/android/queryStatus") > c.wantQueries; }));
    // After 60 ms of never exceeding wantQueries, the count must equal it exactly.
    EXPECT_EQ(requestCount("/api/order/android/queryStatus"), c.wantQueries);
    // The page is opened once when the flow reached polling (a trail longer than two texts) or
    // when the launcher refused it. Creation failures and rejected links, the file link among
    // them, never reach the launcher.
    EXPECT_EQ(browser->opened.size(), c.wantTrail.size() > 2 || c.refuse ? 1 : 0);
    // A payment reloads the profile: the plan runs longer.
    if (c.wantTrail.last() == "支付成功") {
      // After a successful payment the sum of both expiry values must change, which shows the
      // profile was reloaded from the server.
      EXPECT_NE(client->session().profile()->vip_basic_expired +
                    client->session().profile()->vip_high_expired,
                before.vip_basic_expired + before.vip_high_expired);
    }
  }
}

TEST_F(AccountTest, PaymentNeedsASignedInAccount) {
  const QList<Product> plans = testkit::run(client->commerce().listProducts());
  // Without a sign-in the payment fails before any request. The channel is built by hand because
  // no channel list is needed.
  EXPECT_EQ(
      paymentOutcome(client->session().startPayment(PayChannel{1, "alipay", "支付宝"}, plans[0])),
      "请先注册或者登录账号");
  EXPECT_EQ(client->trail(), QStringList({"请先注册或者登录账号"}));
  // No order request is sent at all.
  EXPECT_EQ(requestCount("/api/order/android/pay"), 0);
}

TEST_F(AccountTest, ASecondPaymentReplacesTheFirstPoll) {
  // The order never settles, and the poll may ask up to 1000 times at 30 ms, so it is still
  // running when the second payment starts. With fetch off, opening the page settles nothing.
  sim.post("/_sim/commerce", R"({"outcome":"pending"})");
  client->session().paymentPoller().setOptions({30ms, 1000});
  browser->fetch = false;
  client->session().setProfile(signInDemo());
  const QList<Product> plans = testkit::run(client->commerce().listProducts());
  const QList<PayChannel> channels = testkit::run(client->commerce().listPayChannels());

  // True when any logged status query body contains the order id.
  const auto askedFor = [&](const QString& order) {
    for (const json& r : sim.requests()) {
      if (r["path"] == "/api/order/android/queryStatus" &&
          r["body"].get<std::string>().find(order.toStdString()) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  testkit::run(client->session().startPayment(channels[0], plans[0]));
  const QString first = client->session().paymentPoller().orderId();
  // A query for the first order proves its poll is live before it gets replaced.
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return askedFor(first); }, 5000));
  testkit::run(client->session().startPayment(channels[0], plans[1]));
  const QString second = client->session().paymentPoller().orderId();
  // The second payment must replace the poller's order, so the two ids differ.
  ASSERT_NE(first, second);
  // A check of the first order sent before the second payment may still be
  // on its way: the log starts once the second order's checks are answered.
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return askedFor(second); }, 5000));
  sim.clearLogs();
  // For 200 ms after the log is cleared, no query for the first order may appear.
  EXPECT_TRUE(tavrix::test::StaysFalseFor(200, [&] { return askedFor(first); }));
  // Stopping the poll first keeps new requests from joining the log while it is checked.
  client->session().paymentPoller().stop();
  for (const json& r : sim.requests()) {
    if (r["path"] != "/api/order/android/queryStatus") continue;
    EXPECT_NE(r["body"].get<std::string>().find(second.toStdString()), std::string::npos);
  }
  // At least one query must be logged, so the loop above actually checked something.
  EXPECT_GT(requestCount("/api/order/android/queryStatus"), 0);
}

}  // namespace
}  // namespace accounttest
