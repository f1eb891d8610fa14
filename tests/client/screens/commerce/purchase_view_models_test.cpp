// The purchase tab and the payment confirmation over a real session against
// the simulator: slot matching by title and period, price texts, the checks
// of "前往支付" and "立即支付" and the disconnect-first rule while a tunnel is up.
#include "account/payment_poller.h"
#include "account_fixture.h"
#include "commerce/payment_confirm_view_model.h"
#include "commerce/purchase_view_model.h"
#include "pump_until.h"

namespace accounttest {
namespace {

using tavrix::test::PumpUntil;

// A simulator fault that replaces the product list's response envelope, so the client sees exactly
// the given plans.
json planList(json plans) {
  return {{"path", "/api/product/list"},
          {"envelope", {{"code", 200}, {"msg", "success"}, {"data", std::move(plans)}}}};
}

// What the purchase tab asked of the screen, in order.
void record(PurchaseViewModel& vm, QStringList& out) {
  // Signals are recorded as text in the order they were emitted, so each expectation also checks
  // their order.
  QObject::connect(&vm, &PurchaseViewModel::toast, [&out](const QString& t) { out << t; });
  QObject::connect(&vm, &PurchaseViewModel::showSettingsTab, [&out] { out << "<settings tab>"; });
  QObject::connect(&vm, &PurchaseViewModel::disconnectFirstRequested,
                   [&out] { out << "<disconnect first>"; });
  QObject::connect(&vm, &PurchaseViewModel::paymentConfirmRequested,
                   [&out] { out << "<payment confirmation>"; });
}

void record(PaymentConfirmViewModel& vm, QStringList& out) {
  QObject::connect(&vm, &PaymentConfirmViewModel::toast, [&out](const QString& t) { out << t; });
  QObject::connect(&vm, &PaymentConfirmViewModel::disconnectFirstRequested,
                   [&out] { out << "<disconnect first>"; });
}

// "label price | daily | tag | devices | *" for a slot (* = selected).
QString card(const PlanSlot* s) {
  // Selected slots are marked "*"; an unmatched slot shows "--" for the price and empty daily and
  // discount texts.
  return QStringList({s->label() + " " + s->priceText(), s->dailyPriceText(), s->discountText(),
                      s->devicesText(), s->selected() ? "*" : ""})
      .join(" | ");
}

class PurchaseTest : public AccountTest {
 protected:
  // A first start (a new guest) with `plans` on sale.
  void start(const json& plans = nullptr) {
    // Clearing the saved session and re-enabling automatic guest login make initialize() sign in a
    // new guest. The plan fault is installed only for that startup and is cleared afterwards, so
    // later requests see the simulator's own data.
    testkit::run(prefs->clearSession());
    testkit::run(prefs->setAutoGuestLoginDisabled(false));
    if (!plans.is_null()) sim.addFault(planList(plans));
    testkit::run(client->session().initialize(), 30000);
    sim.clearFaults();
  }
};

// There are four fixed slots (weekly, monthly, quarterly, yearly), each filled by the first plan
// matching its title or period; other plans are not shown. The daily price is the price divided by
// the slot's days: 24/30 gives 0.8, 30/90 gives 0.33 and 28.5/365 gives 0.08. A discount tag
// appears for 24 of 30 (8折) but not for 28.5 of 30. Selection goes to the first filled slot, or to
// weekly when none is filled, and an unmatched slot shows a device count of 2.
TEST_F(PurchaseTest, SlotsMatchPlansByTitleOrPeriodAndShowTheirPrices) {
  struct Case {
    std::string name;
    json plans;  // null: the simulator's own
    QStringList want;
  };
  const std::vector<Case> cases = {
      {"seeded plans",
       nullptr,
       {"周卡 ￥9.9 | 每天仅需 ￥1.41 | 8折 | 1 台设备 | *",
        "月卡 ￥19.9 | 每天仅需 ￥0.66 | 7折 | 2 台设备 | ",
        "季卡 ￥68 | 每天仅需 ￥0.76 | 8折 | 3 台设备 | ",
        "年卡 ￥198 | 每天仅需 ￥0.54 | 7折 | 5 台设备 | "}},
      {"discounted, plain and nearly full price",
       json::array(
           {{{"id", 7}, {"title", "月卡"}, {"list_price", 30}, {"discounted_price", 24}},
            {{"id", 8}, {"title", "季卡"}, {"list_price", 30}},
            {{"id", 9}, {"title", "年卡"}, {"list_price", 30}, {"discounted_price", 28.5}}}),
       {"周卡 -- |  |  | 2 台设备 | ", "月卡 ￥24 | 每天仅需 ￥0.8 | 8折 | 2 台设备 | *",
        "季卡 ￥30 | 每天仅需 ￥0.33 |  | 3 台设备 | ",
        "年卡 ￥28.5 | 每天仅需 ￥0.08 |  | 5 台设备 | "}},
      {"matched by period, first plan wins, others not shown",
       json::array({{{"id", 1}, {"title", "Weekly Pro"}, {"period", "weekly"}, {"list_price", 10}},
                    {{"id", 2}, {"title", "周卡"}, {"period", "weekly"}, {"list_price", 99}},
                    {{"id", 3}, {"title", "半年卡"}, {"period", "halfyear"}, {"list_price", 50}}}),
       {"周卡 ￥10 | 每天仅需 ￥1.43 |  | 1 台设备 | *", "月卡 -- |  |  | 2 台设备 | ",
        "季卡 -- |  |  | 2 台设备 | ", "年卡 -- |  |  | 2 台设备 | "}},
      {"no plans",
       json::array(),
       {"周卡 -- |  |  | 2 台设备 | *", "月卡 -- |  |  | 2 台设备 | ",
        "季卡 -- |  |  | 2 台设备 | ", "年卡 -- |  |  | 2 台设备 | "}},
  };
  // A reset simulator and a new client per row keep one row's plans and session from leaking into
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    newClient();
    start(c.plans);
    PurchaseViewModel vm(client->session());
    EXPECT_EQ(QStringList(
                  {card(vm.weekly()), card(vm.monthly()), card(vm.quarterly()), card(vm.yearly())}),
              c.want);
  }
}

// Tapping a filled slot moves the selection and sets the session's selected product. With no
// plans, a tap only toasts that plans are loading and the weekly slot stays selected.
TEST_F(PurchaseTest, TappingACardSelectsItsPlanOrSaysThePlansAreLoading) {
  start();
  PurchaseViewModel vm(client->session());
  QStringList asked;
  record(vm, asked);

  vm.slotTapped(vm.yearly());
  EXPECT_TRUE(vm.yearly()->selected());
  EXPECT_FALSE(vm.weekly()->selected());
  EXPECT_EQ(client->session().selectedProduct()->title, "年卡");

  sim.reset();
  newClient();
  start(json::array());
  PurchaseViewModel empty(client->session());
  record(empty, asked);
  empty.slotTapped(empty.monthly());
  EXPECT_EQ(asked, QStringList({"商品信息加载中，请稍后重试"}));
  EXPECT_TRUE(empty.weekly()->selected());
}

// payTapped checks in this order: signed in (toast and switch to the settings tab), then a plan,
// then the tunnel (ask to disconnect first), and only then opens the confirmation. It never
// disconnects by itself.
TEST_F(PurchaseTest, GoingToPaymentChecksTheAccountThePlanAndTheTunnel) {
  struct Case {
    std::string name;
    json plans;
    bool signedIn;
    bool connected;
    QStringList want;
  };
  const std::vector<Case> cases = {
      {"not signed in", nullptr, false, false, {"请先注册或者登录账号", "<settings tab>"}},
      {"no plan", json::array(), true, false, {"商品信息加载中，请稍后重试"}},
      {"tunnel up", nullptr, true, true, {"<disconnect first>"}},
      {"ready", nullptr, true, false, {"<payment confirmation>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    newClient();
    start(c.plans);
    // Clearing the profile leaves the session signed out after the guest startup.
    if (!c.signedIn) client->session().setProfile(std::nullopt);
    vpn->connected = c.connected;
    PurchaseViewModel vm(client->session());
    QStringList asked;
    record(vm, asked);
    vm.payTapped();
    EXPECT_EQ(asked, c.want);
    EXPECT_EQ(vpn->disconnects, 0);
  }
}

// disconnectThenConfirm takes the tunnel down exactly once before asking for the confirmation
// page.
TEST_F(PurchaseTest, ClosingTheTunnelFirstOpensThePaymentConfirmationAfterwards) {
  start();
  vpn->connected = true;
  PurchaseViewModel vm(client->session());
  QStringList asked;
  record(vm, asked);
  vm.payTapped();
  testkit::run(vm.disconnectThenConfirm());
  EXPECT_EQ(asked, QStringList({"<disconnect first>", "<payment confirmation>"}));
  EXPECT_EQ(vpn->disconnects, 1);
  EXPECT_FALSE(vpn->connected);
}

// The pay methods load asynchronously after construction, so the test waits for loading to end.
// The plan line shows 30 days for the monthly plan, and the total is the discounted price. The
// first usable method starts selected.
TEST_F(PurchaseTest, PaymentConfirmationShowsThePlanTheMethodsAndTheTotal) {
  start(json::array({{{"id", 2}, {"title", "月卡"}, {"list_price", 30}, {"discounted_price", 24}},
                     {{"id", 3}, {"title", "体验卡"}, {"list_price", 5}}}));
  PaymentConfirmViewModel vm(client->session());
  EXPECT_TRUE(vm.loadingMethods());
  ASSERT_TRUE(PumpUntil([&] { return !vm.loadingMethods(); }));
  EXPECT_EQ(vm.planLine(), "月卡  30天 - ￥24");
  EXPECT_EQ(vm.totalText(), "￥24");
  QStringList methods;
  for (const PayMethod* m : vm.methodList()) {
    methods << m->label() + " " + m->icon().section('/', -1) + (m->selected() ? " *" : "");
  }
  // The channel without a usable method is left out.
  EXPECT_EQ(methods, QStringList({"支付宝 ic_alipay.png *", "微信 ic_wechat.png"}));
  EXPECT_TRUE(vm.payEnabled());
  EXPECT_EQ(vm.payLabel(), "立即支付");

  // Selecting another method clears the first one's mark, so exactly one method stays selected.
  vm.selectMethod(vm.methodList().at(1));
  EXPECT_EQ(vm.selectedMethod(), vm.methodList().at(1));
  EXPECT_FALSE(vm.methodList().at(0)->selected());

  // A plan without a known length shows no days.
  PaymentConfirmViewModel other(client->session());
  other.setPlan(client->session().products().at(1));
  EXPECT_EQ(other.planLine(), "体验卡   - ￥5");
  EXPECT_EQ(other.totalText(), "￥5");
}

// An empty channel list and an HTTP 500 with an empty body both end loading with noMethods set and
// paying disabled; a tap then only toasts.
TEST_F(PurchaseTest, WithoutPaymentMethodsPayingIsNotPossible) {
  const json none = {{"code", 200}, {"msg", "success"}, {"data", {{"channels", json::array()}}}};
  for (const json& fault :
       {json{{"path", "/api/order/pay/channels"}, {"envelope", none}},
        json{{"path", "/api/order/pay/channels"}, {"status", 500}, {"body", ""}}}) {
    SCOPED_TRACE(fault.dump());
    sim.reset();
    newClient();
    start();
    // The fault goes in after startup but before the view model exists, so only its own channel
    // request hits it.
    sim.addFault(fault);
    PaymentConfirmViewModel vm(client->session());
    ASSERT_TRUE(PumpUntil([&] { return !vm.loadingMethods(); }));
    EXPECT_TRUE(vm.noMethods());
    EXPECT_FALSE(vm.payEnabled());
    QStringList asked;
    record(vm, asked);
    vm.payTapped();
    EXPECT_EQ(asked, QStringList({"当前支付方式暂不可用"}));
  }
}

// With a tunnel up, payTapped alone only asks to disconnect: no order is sent and the tunnel stays
// up.
TEST_F(PurchaseTest, PayingWhileTheTunnelIsUpClosesItFirst) {
  start();
  client->session().setProfile(signInDemo());
  vpn->connected = true;
  PaymentConfirmViewModel vm(client->session());
  ASSERT_TRUE(PumpUntil([&] { return !vm.loadingMethods(); }));
  QStringList asked;
  record(vm, asked);

  // "取消" does nothing more than close the prompt.
  vm.payTapped();
  EXPECT_EQ(asked, QStringList({"<disconnect first>"}));
  EXPECT_EQ(requestCount("/api/order/android/pay"), 0);
  EXPECT_TRUE(vpn->connected);

  // "关闭VPN": down first, then the order; the label follows busy.
  sim.addFault({{"path", "/api/order/android/pay"}, {"delay_ms", 300}});
  QStringList labels;
  QObject::connect(&vm, &PaymentConfirmViewModel::stateChanged, [&] {
    if (labels.isEmpty() || labels.last() != vm.payLabel()) labels << vm.payLabel();
  });
  testkit::run(vm.disconnectThenPay());
  EXPECT_EQ(vpn->disconnects, 1);
  EXPECT_EQ(requestCount("/api/order/android/pay"), 1);
  EXPECT_EQ(labels, QStringList({"正在创建订单...", "立即支付"}));
  EXPECT_EQ(asked, QStringList({"<disconnect first>", "已打开支付页面，正在等待支付结果"}));
  // The poller is stopped so that no payment polling continues past the test.
  client->session().paymentPoller().stop();
}

}  // namespace
}  // namespace accounttest
