// The rewards pages: the invitation centre's texts and copies, the daily
// sign-in dialog, the order list and detail, the app information page with
// its update check and dialog.
#include <gtest/gtest.h>

#include "pages_fixture.h"
#include "pump_until.h"
#include "screens/rewards/app_info_view_model.h"
#include "screens/rewards/daily_sign_in_view_model.h"
#include "screens/rewards/invite_view_model.h"
#include "screens/rewards/order_texts.h"
#include "screens/rewards/orders_view_model.h"
#include "screens/settings/settings_view_model.h"
#include "screens_testkit.h"

using namespace tavrix::client;
using nlohmann::json;
using tavrix::test::PumpUntil;

namespace {

// Builds the success envelope the simulator sends: code 200 and msg success around the given data.
// Given as a fault's envelope, it makes the simulator answer that path with this data in place of
// its own.
json envelope(const json& data) { return {{"code", 200}, {"msg", "success"}, {"data", data}}; }

// Each case gets its own Pages, so toasts and clipboard start empty. The ShareInfo fields run, as
// the cases use them, code, link, title, rule text, gift minutes. A title and rule text replace
// the defaults, and the rule is trimmed. Without them, 30 gift minutes go into the default rule,
// and zero minutes leave the generic one.
TEST(InviteViewModelTest, TextsAndCopies) {
  struct Case {
    const char* name;
    ShareInfo info;
    QString heading, rule;
    QStringList toasts;  // after copying the code, then the link
  };
  // Copy toasts come code first, link second. An empty or blank field gives the nothing-to-copy
  // toast, as with the second case's empty link and the third case's one-space code.
  const std::vector<Case> cases = {
      {"promotion text",
       {"AB12", "https://x.test/i", "邀请有礼", "  双方各得一天  ", 30},
       "邀请有礼",
       "双方各得一天",
       {"已复制", "已复制"}},
      {"gift minutes",
       {"AB12", "", "", "", 30},
       "邀请好友",
       "每成功邀请1位好友并注册，双方各得30分钟加速时长",
       {"已复制", "暂无可复制内容"}},
      {"nothing",
       {" ", "", "", " ", 0},
       "邀请好友",
       "邀请好友注册，双方各得奖励",
       {"暂无可复制内容", "暂无可复制内容"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    InviteViewModel vm(p.pages, k.info);
    EXPECT_EQ(vm.heading(), k.heading);
    EXPECT_EQ(vm.ruleText(), k.rule);
    vm.copyCode();
    vm.copyLink();
    EXPECT_EQ(p.toasts(), k.toasts);
  }
  // Outside the table: a padded code and link reach the clipboard trimmed, so " AB12 " copies as
  // AB12.
  rewards_test::Pages p;
  InviteViewModel vm(p.pages, {" AB12 ", " https://x.test/i ", "", "", 0});
  vm.copyCode();
  vm.copyLink();
  EXPECT_EQ(p.clipboard, (QStringList{"AB12", "https://x.test/i"}));
}

// The button is tapped twice, and the second tap, made while the first request runs, must send
// nothing. The simulator's own answer yields the 60-minute toast. A granted duration of 0 falls
// back to 10 minutes in the message, and a 502 gives the failure toast.
TEST(DailySignInTest, DialogStatesAndMessages) {
  struct Case {
    const char* name;
    bool signedToday;
    json fault;
    int closeWhen;  // 0 never, 1 dialog dismissed while signing, 2 page behind gone
    QString toast;
  };
  // A success shows nothing once the dialog was dismissed or the page behind it destroyed. A
  // failure after dismissal still shows its toast.
  const std::vector<Case> cases = {
      {"signs in", false, nullptr, 0, "签到成功！获得60分钟免费加速时间"},
      {"no minutes granted",
       false,
       {{"path", "/api/user/sign/add"}, {"envelope", envelope({{"duration", 0}})}},
       0,
       "签到成功！获得10分钟免费加速时间"},
      {"fails",
       false,
       {{"path", "/api/user/sign/add"}, {"status", 502}, {"body", ""}},
       0,
       "签到失败，请稍后再试"},
      {"dismissed while signing", false, nullptr, 1, ""},
      {"page behind gone", false, nullptr, 2, ""},
      {"fails after dismissal",
       false,
       {{"path", "/api/user/sign/add"}, {"status", 502}, {"body", ""}},
       1,
       "签到失败，请稍后再试"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    p.client.signInGuest();
    if (!k.fault.is_null()) p.client.sim.addFault(k.fault);
    // The settings view model behind the dialog sits in a unique_ptr so the page-behind-gone case
    // can destroy it while the request is out.
    auto behind = std::make_unique<SettingsViewModel>(p.pages);
    p.navigator.open(Screen::DailySignIn,
                     new DailySignInViewModel(p.pages, k.signedToday, behind.get()));
    auto* vm = p.navigator.shown<DailySignInViewModel>("rewards/DailySignInDialog");
    EXPECT_EQ(vm->title(), QStringLiteral("每日签到"));
    EXPECT_EQ(vm->text(), QStringLiteral("点击签到，领取免费加速时长"));
    EXPECT_EQ(vm->buttonLabel(), QStringLiteral("点击签到"));
    vm->buttonTapped();
    vm->buttonTapped();  // one request
    EXPECT_TRUE(vm->signing());
    if (k.closeWhen == 1) vm->dismiss();
    if (k.closeWhen == 2) behind.reset();
    ASSERT_TRUE(PumpUntil([&] { return p.requestCount("/api/user/sign/add") == 1; }));
    // The outcome shows, and nothing follows it.
    const auto settled = [&] {
      return p.toasts().join("|") == k.toast && p.navigator.stack.empty() == (k.closeWhen != 1);
    };
    EXPECT_TRUE(PumpUntil(settled, 3000));
    // StaysFalseFor on the negation keeps settled true for 100 ms, so a late second toast or a
    // late close fails the case.
    EXPECT_TRUE(tavrix::test::StaysFalseFor(100, [&] { return !settled(); }));
    EXPECT_EQ(p.toasts().join("|"), k.toast);
    // Shown dialogs close at the end; a dismissed one is the view's to close.
    EXPECT_EQ(p.navigator.stack.empty(), k.closeWhen != 1);
  }
}

// With signedToday true and no page behind, the texts switch to the already-signed wording and the
// tap closes at once. The 50 ms watch catches a late sign-in request or toast.
TEST(DailySignInTest, AlreadySignedOnlyCloses) {
  rewards_test::Pages p;
  p.navigator.open(Screen::DailySignIn, new DailySignInViewModel(p.pages, true, nullptr));
  auto* vm = p.navigator.shown<DailySignInViewModel>("rewards/DailySignInDialog");
  EXPECT_EQ(vm->title(), QStringLiteral("今日已签到"));
  EXPECT_EQ(vm->text(), QStringLiteral("每日可签到一次，明天再来领取奖励"));
  EXPECT_EQ(vm->buttonLabel(), QStringLiteral("我知道了"));
  vm->buttonTapped();
  EXPECT_TRUE(p.navigator.stack.empty());
  EXPECT_TRUE(tavrix::test::StaysFalseFor(
      50, [&] { return p.requestCount("/api/user/sign/add") > 0 || !p.toasts().isEmpty(); }));
  EXPECT_EQ(p.requestCount("/api/user/sign/add"), 0);
  EXPECT_TRUE(p.toasts().isEmpty());
}

// The demo member gets one paid order and one with status 7, a null paid_at and an empty product
// name, then opens the list through the settings row. Cards are matched by orderId, so list order
// does not matter. The comma expression records both the odd card and its index.
TEST(OrdersTest, CardsDetailAndCopy) {
  rewards_test::Pages p;
  p.client.signInDemo();
  const std::string paid = p.client.sim.post("/_sim/orders", R"({"state":"paid"})")["order_id"];
  const std::string odd = p.client.sim.post(
      "/_sim/orders",
      R"({"state":"pending","extra":{"status":7,"paid_at":null,"product_name":""}})")["order_id"];
  SettingsViewModel settings(p.pages);
  settings.screenShown();
  settings.rowTapped("orders");
  ASSERT_TRUE(PumpUntil([&] { return !p.navigator.stack.empty(); }));
  auto* vm = p.navigator.shown<OrdersViewModel>("rewards/OrdersScreen");
  ASSERT_TRUE(vm);
  EXPECT_FALSE(vm->empty());
  QVariantMap paidCard, oddCard;
  int oddIndex = -1;
  const QList<QVariantMap> cards = screens_test::modelRows(*vm->orders());
  for (int i = 0; i < cards.size(); ++i) {
    if (cards[i]["orderId"] == QString::fromStdString(paid)) paidCard = cards[i];
    if (cards[i]["orderId"] == QString::fromStdString(odd)) (oddCard = cards[i], oddIndex = i);
  }
  EXPECT_EQ(paidCard["statusWord"], QStringLiteral("已支付"));
  EXPECT_EQ(paidCard["statusKind"], QStringLiteral("paid"));
  EXPECT_TRUE(paidCard["amount"].toString().startsWith(QStringLiteral("￥")));
  EXPECT_EQ(oddCard["statusWord"], QStringLiteral("未知状态"));
  EXPECT_EQ(oddCard["statusKind"], QStringLiteral("other"));

  // The detail is fetched before its page opens, so the stack reaches 2 only after the fetch; the
  // null paid_at shows as --.
  vm->orderTapped(oddIndex);
  ASSERT_TRUE(PumpUntil([&] { return p.navigator.stack.size() == 2; }));
  auto* detail = p.navigator.shown<OrderDetailViewModel>("rewards/OrderDetailScreen");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->paidAt(), QStringLiteral("--"));
  EXPECT_EQ(detail->card().statusWord, QStringLiteral("未知状态"));
  detail->copyOrderNo();
  EXPECT_EQ(p.clipboard.last(), detail->card().orderNo);
  EXPECT_EQ(p.lastToast(), QStringLiteral("已复制"));

  // A 404 on the detail path makes the tap fail with a fixed prefix and the server's msg.
  // waitForToast(2) waits for this toast, since the copy toast came first.
  p.client.sim.addFault({{"path", "/api/order/my/detail"}, {"code", 404}, {"msg", "订单不存在"}});
  vm->orderTapped(0);
  ASSERT_TRUE(p.waitForToast(2));
  EXPECT_EQ(p.lastToast(), QStringLiteral("获取订单详情失败：订单不存在"));
}

// Statuses 1 to 3 have their own word and kind, 4 has its own word but kind other, and 7 reads as
// unknown. A default Order shows - for the product name but -- for pay type and paid time, and ￥0;
// copying its empty order number gives the nothing-to-copy toast.
TEST(OrdersTest, StatusWordsKindsAndEmptyValues) {
  struct Case {
    int status;
    QString word, kind;
  };
  for (const Case& k : std::vector<Case>{{1, "待支付", "pending"},
                                         {2, "已支付", "paid"},
                                         {3, "已退款", "refunded"},
                                         {4, "已取消", "other"},
                                         {7, "未知状态", "other"}}) {
    Order o;
    o.status = k.status;
    EXPECT_EQ(orderCard(o).statusWord, k.word) << k.status;
    EXPECT_EQ(orderCard(o).statusKind, k.kind) << k.status;
  }
  rewards_test::Pages p;
  Order bare;
  OrderDetailViewModel detail(p.pages, bare);
  EXPECT_EQ(detail.card().title, QStringLiteral("套餐订单"));
  EXPECT_EQ(detail.productName(), QStringLiteral("-"));
  EXPECT_EQ(detail.payType(), QStringLiteral("--"));
  EXPECT_EQ(detail.paidAt(), QStringLiteral("--"));
  EXPECT_EQ(detail.card().amount, QStringLiteral("￥0"));
  detail.copyOrderNo();
  EXPECT_EQ(p.lastToast(), QStringLiteral("暂无可复制内容"));
  EXPECT_TRUE(OrdersViewModel(p.pages, {}).empty());
}

// prod and " Production " give the production text; test, empty and staging give the test text.
// The fixture's app reports version 1.0.0, the test environment and the simulator's base URL, and
// passes the uuid through.
TEST(AppInfoTest, EnvironmentTexts) {
  for (const auto& [name, text] :
       std::vector<std::pair<QString, QString>>{{"prod", "生产环境"},
                                                {" Production ", "生产环境"},
                                                {"test", "测试环境"},
                                                {"", "测试环境"},
                                                {"staging", "测试环境"}}) {
    EXPECT_EQ(environmentText(name), text) << name.toStdString();
  }
  rewards_test::Pages p;
  AppInfoViewModel vm(p.pages, "uuid-1");
  EXPECT_EQ(vm.version(), QStringLiteral("1.0.0"));
  EXPECT_EQ(vm.environment(), QStringLiteral("测试环境"));
  EXPECT_EQ(vm.apiBase(), p.client.sim.baseUrl());
  EXPECT_EQ(vm.deviceUuid(), QStringLiteral("uuid-1"));
}

// The answer field does three jobs: null keeps the simulator's own version answer, the string down
// swaps in a 500 fault, and an object becomes the data of a success envelope.
TEST(AppInfoTest, UpdateCheckAndDialog) {
  struct Case {
    const char* name;
    json answer;  // data of the version answer; null: the simulator's own
    QString toast;
    QString title;
    bool dismissible, later, update, close;
  };
  // force_update counts as forced both as the string "1" and as true. A forced dialog cannot be
  // dismissed and has no later button. With a blank download URL, it shows close instead of
  // update. A blank version gives a toast and no dialog.
  const std::vector<Case> cases = {
      {"new version", nullptr, "", "发现新版本", true, true, true, false},
      {"forced with a download",
       {{"version", "2.0.0"}, {"force_update", "1"}, {"download_url", "http://dl.test/a"}},
       "",
       "发现强制更新",
       false,
       false,
       true,
       false},
      {"forced without a download",
       {{"version", "2.0.0"}, {"force_update", true}, {"download_url", "  "}},
       "",
       "发现强制更新",
       false,
       false,
       false,
       true},
      {"no version", {{"version", " "}}, "暂无更新信息", "", false, false, false, false},
      {"failure", "down", "检查更新失败：服务器繁忙", "", false, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::Pages p;
    if (k.answer == "down") {
      p.client.sim.addFault(
          {{"path", "/api/app/version/latest"}, {"code", 500}, {"msg", "服务器繁忙"}});
    } else if (!k.answer.is_null()) {
      p.client.sim.addFault(
          {{"path", "/api/app/version/latest"}, {"envelope", envelope(k.answer)}});
    }
    AppInfoViewModel vm(p.pages, "uuid-1");
    vm.checkForUpdate();
    // The call made while checking sends nothing, so the request count below stays 1.
    vm.checkForUpdate();  // one check at a time
    EXPECT_TRUE(vm.checking());
    ASSERT_TRUE(PumpUntil([&] { return !vm.checking(); }));
    EXPECT_EQ(p.requestCount("/api/app/version/latest"), 1);
    EXPECT_EQ(p.toasts().join("|"), k.toast);
    auto* dialog = p.navigator.shown<UpdateDialogViewModel>("rewards/UpdateDialog");
    // A dialog opens exactly when the case expects a title, so the toast-only cases stop here.
    ASSERT_EQ(dialog != nullptr, !k.title.isEmpty());
    if (!dialog) continue;
    EXPECT_EQ(dialog->title(), k.title);
    EXPECT_TRUE(dialog->text().startsWith(QStringLiteral("最新版本：")));
    EXPECT_EQ(dialog->dismissible(), k.dismissible);
    EXPECT_EQ(dialog->showLater(), k.later);
    EXPECT_EQ(dialog->showUpdate(), k.update);
    EXPECT_EQ(dialog->showClose(), k.close);
    if (k.update) {
      dialog->updateTapped();
      EXPECT_TRUE(p.navigator.stack.empty());
      ASSERT_TRUE(PumpUntil([&] { return p.client.launcher.launched.size() == 1; }));
      EXPECT_EQ(p.client.launcher.launched[0].host(),
                k.answer.is_null() ? QStringLiteral("127.0.0.1") : QStringLiteral("dl.test"));
    } else {
      // Only the forced case without a download reaches this branch, and it leaves by its close
      // button.
      dialog->closeTapped();
      EXPECT_TRUE(p.navigator.stack.empty());
    }
  }
}

}  // namespace
