// Every settings and rewards page and dialog loads with its view model
// against the simulator, draws on the design canvas without a QML warning,
// and shows the texts its view model gives; pictures go to
// build/screenshots/settings/.
#include <gtest/gtest.h>

#include <QFont>
#include <QQuickItem>

#include "pages_fixture.h"
#include "pump_until.h"
#include "screens/account/recover_password_view_model.h"
#include "screens/account/register_view_model.h"
#include "screens/account/sign_in_view_model.h"
#include "screens/commerce/payment_confirm_view_model.h"
#include "screens/commerce/purchase_view_model.h"
#include "screens/rewards/app_info_view_model.h"
#include "screens/rewards/daily_sign_in_view_model.h"
#include "screens/rewards/invite_view_model.h"
#include "screens/rewards/orders_view_model.h"
#include "screens/settings/account_forms_view_models.h"
#include "screens/settings/bind_contact_view_model.h"
#include "screens/settings/devices_view_model.h"
#include "screens/settings/settings_view_model.h"
#include "screens_testkit.h"

using namespace tavrix::client;
using tavrix::test::PumpUntil;

namespace {

// Every page and dialog is laid out and captured on this one canvas size.
constexpr int kWidth = 393;
constexpr int kHeight = 852;

// A page document: the page itself, filling the canvas.
QByteArray pageDocument(const QString& type) {
  // For "SettingsScreen" this yields the two imports and `SettingsScreen {}`; `show` passes the
  // view model as its initial `vm` property.
  return "import QtQuick\nimport Tavrix.Screens\n" + type.toUtf8() + " {}\n";
}

// A dialog document: the dialog over a dimmed canvas.
QByteArray dialogDocument(const QString& type) {
  // The dialog takes its view model through the wrapper's required `model` property, which `show`
  // fills in, rather than as the root's own `vm`.
  return "import QtQuick\nimport Tavrix.Screens\nRectangle {\n  id: root\n"
         "  required property QtObject model\n  color: \"#99000000\"\n  " +
         type.toUtf8() + " { vm: root.model }\n}\n";
}

// A missing item yields "<missing name>" rather than an empty string, so a failed comparison names
// the absent object.
QString textOf(const screens_test::View& view, const QString& name) {
  QQuickItem* item = view.item(name);
  return item ? item->property("text").toString() : QStringLiteral("<missing ") + name + ">";
}

struct Shot {
  screens_test::View view;
  QStringList warnings;
};

// The recorder lives through loading and 100 ms of event processing, so warnings from the first
// frames count too. QML load errors come first in `warnings`, then recorded warnings. The window
// is captured only if one was created.
Shot show(const QByteArray& document, QObject* vm, const QString& picture, bool dialog = false) {
  screens_test::WarningRecorder recorder;
  Shot shot;
  shot.view = screens_test::showQml(
      document, kWidth, kHeight,
      {{dialog ? QStringLiteral("model") : QStringLiteral("vm"), QVariant::fromValue(vm)}});
  tavrix::test::PumpFor(100);  // images from files
  shot.warnings = shot.view.errors + recorder.warnings();
  if (shot.view.window)
    screens_test::saveScreenshot(shot.view.window->grabWindow(), QStringLiteral("settings"),
                                 picture);
  return shot;
}

TEST(PagesViewTest, SettingsTabAndAccountPages) {
  rewards_test::Pages p;
  p.client.signInDemo();
  const QString uuid = testkit::run(p.client.prefs->deviceUuid());

  SettingsViewModel settings(p.pages);
  Shot tab = show(pageDocument("SettingsScreen"), &settings, "settings_tab");
  EXPECT_EQ(tab.warnings, QStringList{});
  EXPECT_EQ(textOf(tab.view, "settings.userName"), QStringLiteral("demo"));
  EXPECT_TRUE(tab.view.item("settings.row.about"));
  EXPECT_TRUE(tab.view.item("settings.autostart"));
  EXPECT_TRUE(tab.view.item("settings.exportLogs"));

  AccountSettingsViewModel account(p.pages);
  EXPECT_EQ(show(pageDocument("AccountSettingsScreen"), &account, "account_settings").warnings,
            QStringList{});

  ChangePasswordViewModel password(p.pages, []() -> QCoro::Task<> { co_return; });
  EXPECT_EQ(show(pageDocument("ChangePasswordScreen"), &password, "change_password").warnings,
            QStringList{});

  BindContactViewModel bind(p.pages, "手机号", "bind_mobile", "13800138000",
                            [](QString, QString, QString) -> QCoro::Task<> { co_return; });
  Shot bindShot = show(pageDocument("BindContactScreen"), &bind, "bind_mobile");
  EXPECT_EQ(bindShot.warnings, QStringList{});
  EXPECT_EQ(textOf(bindShot.view, "bind.current"), QStringLiteral("13800138000"));

  ChangeUsernameViewModel name(p.pages, "demo", []() -> QCoro::Task<> { co_return; });
  EXPECT_EQ(show(pageDocument("ChangeUsernameScreen"), &name, "change_username").warnings,
            QStringList{});

  // A second login with another device UUID gives the demo account two devices, and the list is
  // loaded before the page is shown.
  testkit::run(p.client.api->postForm("/api/user/login", {{"account", "demo"},
                                                          {"password", "demo123456"},
                                                          {"os", "pc"},
                                                          {"device_uuid", "other-machine"}}));
  DevicesViewModel devices(p.pages, uuid);
  ASSERT_TRUE(PumpUntil([&] { return devices.state() == DevicesViewModel::State::List; }));
  Shot devicesShot = show(pageDocument("DevicesScreen"), &devices, "devices");
  EXPECT_EQ(devicesShot.warnings, QStringList{});
  EXPECT_EQ(devices.devices()->rowCount(), 2);
  // Each card reads its device's roles: only the other machine can be unbound.
  QQuickItem* mine = devicesShot.view.item("devices.unbind." + uuid);
  QQuickItem* other = devicesShot.view.item("devices.unbind.other-machine");
  ASSERT_TRUE(mine && other);
  EXPECT_FALSE(mine->isVisible());
  EXPECT_TRUE(other->isVisible());
}

TEST(PagesViewTest, RewardsPagesAndDialogs) {
  rewards_test::Pages p;
  p.client.signInDemo();
  // One paid and one pending order are added so the order list has rows in different states.
  p.client.sim.post("/_sim/orders", R"({"state":"paid"})");
  p.client.sim.post("/_sim/orders", R"({"state":"pending"})");

  InviteViewModel invite(p.pages, testkit::run(p.client.rewards->getShareInfo()));
  Shot inviteShot = show(pageDocument("InviteCentreScreen"), &invite, "invite_centre");
  EXPECT_EQ(inviteShot.warnings, QStringList{});

  const QList<Order> list = testkit::run(p.pages.calls.listOrders());
  ASSERT_FALSE(list.isEmpty());
  OrdersViewModel orders(p.pages, list);
  Shot ordersShot = show(pageDocument("OrdersScreen"), &orders, "orders");
  EXPECT_EQ(ordersShot.warnings, QStringList{});
  // Each order row's status item shows the same word as `statusWord()`.
  for (const Order& order : list)
    EXPECT_EQ(textOf(ordersShot.view, "orders.order." + order.order_id + ".status"),
              order.statusWord());
  // With no orders, the page shows its empty text instead of rows.
  OrdersViewModel none(p.pages, {});
  Shot noneShot = show(pageDocument("OrdersScreen"), &none, "orders_empty");
  EXPECT_EQ(noneShot.warnings, QStringList{});
  EXPECT_EQ(textOf(noneShot.view, "orders.empty"), QStringLiteral("暂无订单"));

  OrderDetailViewModel detail(p.pages,
                              testkit::run(p.pages.calls.getOrderDetail(list[0].order_id)));
  EXPECT_EQ(show(pageDocument("OrderDetailScreen"), &detail, "order_detail").warnings,
            QStringList{});

  AppInfoViewModel info(p.pages, "c0ffee00-1111-2222-3333-444455556666");
  Shot infoShot = show(pageDocument("AppInfoScreen"), &info, "app_info");
  EXPECT_EQ(infoShot.warnings, QStringList{});
  EXPECT_EQ(textOf(infoShot.view, "appInfo.environment.value"), QStringLiteral("测试环境"));

  AccountProtectionViewModel protection(p.pages);
  EXPECT_EQ(
      show(pageDocument("AccountProtectionScreen"), &protection, "account_protection").warnings,
      QStringList{});

  DailySignInViewModel sign(p.pages, false, nullptr);
  Shot signShot = show(dialogDocument("DailySignInDialog"), &sign, "daily_sign_in", true);
  EXPECT_EQ(signShot.warnings, QStringList{});
  EXPECT_EQ(textOf(signShot.view, "dailySignIn.title"), QStringLiteral("每日签到"));
  DailySignInViewModel signedToday(p.pages, true, nullptr);
  EXPECT_EQ(
      show(dialogDocument("DailySignInDialog"), &signedToday, "daily_sign_in_done", true).warnings,
      QStringList{});

  // A forced update with no URL must offer only "close". The latest version from the simulator
  // keeps "later" visible, and that button is kept for the comparison with the confirmation below.
  VersionInfo forced;
  forced.version = "2.0.0";
  forced.force_update = true;
  UpdateDialogViewModel update(p.pages, testkit::run(p.client.rewards->getLatestVersion()));
  Shot updateShot = show(dialogDocument("UpdateDialog"), &update, "update", true);
  EXPECT_EQ(updateShot.warnings, QStringList{});
  QQuickItem* later = updateShot.view.item("update.later");
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->isVisible());
  UpdateDialogViewModel stuck(p.pages, forced);
  Shot stuckShot = show(dialogDocument("UpdateDialog"), &stuck, "update_forced_no_url", true);
  EXPECT_EQ(stuckShot.warnings, QStringList{});
  EXPECT_TRUE(stuckShot.view.item("update.close")->isVisible());
  EXPECT_FALSE(stuckShot.view.item("update.later")->isVisible());

  // The same title, text, button and danger flag that account deletion asks with.
  ConfirmRequest question("注销账号", "账号注销后不可恢复，确认继续？", "注销", true);
  Shot confirmShot = show(
      "import QtQuick\nimport Tavrix.Screens\nRectangle {\n  id: root\n"
      "  required property QtObject model\n  color: \"#99000000\"\n"
      "  ConfirmDialog { vm: root.model }\n}\n",
      &question, "confirm_delete", true);
  EXPECT_EQ(confirmShot.warnings, QStringList{});

  // "稍后" is a text button, the one a confirmation's "取消" is: the same
  // component, label colour and size.
  QQuickItem* cancel = confirmShot.view.item("confirm.cancel");
  ASSERT_TRUE(cancel);
  // QML types get generated class names that begin with the type name, hence the prefix match.
  for (QQuickItem* button : {later, cancel}) {
    EXPECT_TRUE(QString::fromLatin1(button->metaObject()->className()).startsWith("TextButton"))
        << button->metaObject()->className();
  }
  EXPECT_EQ(later->property("text").toString(), QStringLiteral("稍后"));
  EXPECT_EQ(later->property("color"), cancel->property("color"));
  EXPECT_EQ(later->property("font").value<QFont>().pixelSize(),
            cancel->property("font").value<QFont>().pixelSize());
  EXPECT_EQ(later->property("padding"), cancel->property("padding"));
}

// The purchase tab, the payment pages and the sign-in pages, each with the
// view model the app's screen factory gives it.
TEST(PagesViewTest, PurchaseAndSignInPages) {
  rewards_test::Pages p;
  p.client.signInDemo();
  SessionController& session = *p.client.session;

  // These view models are built from the session controller alone, not from `AccountPages`.
  PurchaseViewModel purchase(session);
  Shot tab = show(pageDocument("PurchaseScreen"), &purchase, "purchase_tab");
  EXPECT_EQ(tab.warnings, QStringList{});
  EXPECT_TRUE(tab.view.item("purchase.payButton"));

  PaymentConfirmViewModel confirm(session);
  // Waits for the payment methods to load so the screenshot shows them.
  ASSERT_TRUE(PumpUntil([&] { return !confirm.loadingMethods(); }));
  Shot confirmShot = show(pageDocument("PaymentConfirmScreen"), &confirm, "payment_confirm");
  EXPECT_EQ(confirmShot.warnings, QStringList{});
  EXPECT_TRUE(confirmShot.view.item("paymentConfirm.payButton"));

  // A non-danger request with empty texts, enough for the dialog to load and show its confirm
  // button.
  ConfirmRequest disconnect({}, {}, {}, false);
  Shot disconnectShot =
      show(dialogDocument("DisconnectFirstDialog"), &disconnect, "disconnect_first", true);
  EXPECT_EQ(disconnectShot.warnings, QStringList{});
  EXPECT_TRUE(disconnectShot.view.item("disconnectFirst.confirm"));

  AccountFormViewModel chooser(session);
  SignInViewModel signIn(session);
  RegisterViewModel registration(session);
  RecoverPasswordViewModel code(session);
  // Each sign-in form is loaded with its view model, and the named item must exist in the result.
  const struct {
    const char* type;
    QObject* vm;
    const char* picture;
    const char* item;
  } forms[] = {
      {"SignInChooserScreen", &chooser, "sign_in_chooser", "signIn.guest"},
      {"AccountLoginScreen", &signIn, "account_login", "accountLogin"},
      {"RegisterScreen", &registration, "register", "register"},
      {"CodeLoginScreen", &code, "code_login", "codeLogin"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.type);
    Shot shot = show(pageDocument(form.type), form.vm, form.picture);
    EXPECT_EQ(shot.warnings, QStringList{});
    EXPECT_TRUE(shot.view.item(form.item));
  }
}

}  // namespace
