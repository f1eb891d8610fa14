// Every screen of the navigator's table draws from its file with the view
// model it is opened with, over a real session against the simulator, without
// a QML warning: pages on the design canvas, dialogs over a dimmed window,
// sheets along its bottom. A screen added to the table without a case here
// fails. Pictures go to build/screenshots/table/.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <functional>
#include <map>
#include <memory>

#include "pages_fixture.h"
#include "pump_until.h"
#include "screens/account/recover_password_view_model.h"
#include "screens/account/register_view_model.h"
#include "screens/account/sign_in_view_model.h"
#include "screens/commerce/payment_confirm_view_model.h"
#include "screens/home/home_prompts.h"
#include "screens/rewards/app_info_view_model.h"
#include "screens/rewards/daily_sign_in_view_model.h"
#include "screens/rewards/invite_view_model.h"
#include "screens/rewards/orders_view_model.h"
#include "screens/settings/account_forms_view_models.h"
#include "screens/settings/bind_contact_view_model.h"
#include "screens/settings/devices_view_model.h"
#include "screens/settings/settings_view_model.h"
#include "screens/shell/screen_table.h"
#include "screens_rig.h"
#include "screens_testkit.h"

using namespace tavrix::client;

namespace {

// Window size for every screen: a phone-sized design canvas, in points.
constexpr int kWidth = 393;
constexpr int kHeight = 852;

// The document that shows `entry`'s file with `vm`, as the page layer does.
QByteArray documentFor(const ScreenEntry& entry) {
  // The QML type is the file path after its last slash, so rewards/OrdersScreen becomes
  // OrdersScreen.
  const QByteArray type = QByteArray(entry.file).mid(QByteArray(entry.file).lastIndexOf('/') + 1);
  const QByteArray head = "import QtQuick\nimport Tavrix.Screens\n";
  switch (entry.presentation) {
    case Presentation::Page:
      // A page is the document's root, so the vm handed to showQml lands on it directly.
      return head + type + " {}\n";
    case Presentation::Dialog:
      // Dialogs and sheets sit in a translucent black Rectangle that takes the required vm and
      // hands it down. A dialog is centred, and a sheet spans the bottom edge.
      return head +
             "Rectangle {\n  id: root\n  required property QtObject vm\n"
             "  color: \"#99000000\"\n  " +
             type + " { anchors.centerIn: parent; vm: root.vm }\n}\n";
    case Presentation::Sheet:
      return head +
             "Rectangle {\n  id: root\n  required property QtObject vm\n"
             "  color: \"#99000000\"\n  " +
             type + " { anchors.bottom: parent.bottom; width: parent.width; vm: root.vm }\n}\n";
  }
  // Reached only for a presentation value outside the three cases, and it gives an empty document.
  return {};
}

using Maker = std::function<QObject*(rewards_test::Pages&)>;

// Fetches the member's orders synchronously and falls back to a default Order when there are none.
Order firstOrder(rewards_test::Pages& p) {
  const QList<Order> orders = testkit::run(p.pages.calls.listOrders());
  return orders.isEmpty() ? Order{} : orders.first();
}

}  // namespace

// One demo session with a paid order serves every screen, so the orders list and the order detail
// have data. The line picker and the home prompts take their view models from rigs that own them.
TEST(ScreenTableSmoke, EveryScreenDrawsWithTheViewModelItOpensWith) {
  rewards_test::Pages p;
  p.client.signInDemo();
  p.client.sim.post("/_sim/orders", R"({"state":"paid"})");
  screens_test::LinesRig lines;
  screens_test::HomeRig home;
  const QString uuid = testkit::run(p.client.prefs->deviceUuid());
  SessionController& session = *p.client.session;
  // A coroutine that completes at once, used as the submit action of the forms that take one.
  const auto done = []() -> QCoro::Task<> { co_return; };

  // Keyed by Screen. A table entry missing here fails the assertion in the loop, which is how a
  // new screen without a case is caught.
  const std::map<Screen, Maker> makers{
      {Screen::Lines, [&](auto&) { return lines.vm.get(); }},
      {Screen::AccountSettings, [](auto& p) { return new AccountSettingsViewModel(p.pages); }},
      {Screen::ChangePassword, [&](auto& p) { return new ChangePasswordViewModel(p.pages, done); }},
      {Screen::BindContact,
       [](auto& p) {
         return new BindContactViewModel(
             p.pages, "手机号", "bind_mobile", "13800138000",
             [](QString, QString, QString) -> QCoro::Task<> { co_return; });
       }},
      {Screen::ChangeUsername,
       [&](auto& p) { return new ChangeUsernameViewModel(p.pages, "demo", done); }},
      {Screen::Devices, [&](auto& p) { return new DevicesViewModel(p.pages, uuid); }},
      {Screen::InviteCentre,
       [](auto& p) {
         return new InviteViewModel(p.pages, testkit::run(p.client.rewards->getShareInfo()));
       }},
      {Screen::Orders,
       [](auto& p) {
         return new OrdersViewModel(p.pages, testkit::run(p.pages.calls.listOrders()));
       }},
      {Screen::OrderDetail,
       [](auto& p) {
         // The detail is fetched for the first listed order, which the paid order made in setup
         // provides.
         return new OrderDetailViewModel(
             p.pages, testkit::run(p.pages.calls.getOrderDetail(firstOrder(p).order_id)));
       }},
      {Screen::AppInfo, [&](auto& p) { return new AppInfoViewModel(p.pages, uuid); }},
      {Screen::AccountProtection, [](auto& p) { return new AccountProtectionViewModel(p.pages); }},
      {Screen::PaymentConfirm, [&](auto&) { return new PaymentConfirmViewModel(session); }},
      {Screen::SignInChooser, [&](auto&) { return new AccountFormViewModel(session); }},
      {Screen::AccountLogin, [&](auto&) { return new SignInViewModel(session); }},
      {Screen::Register, [&](auto&) { return new RegisterViewModel(session); }},
      {Screen::CodeLogin, [&](auto&) { return new RecoverPasswordViewModel(session); }},
      {Screen::DailySignIn,
       [](auto& p) { return new DailySignInViewModel(p.pages, false, nullptr); }},
      {Screen::Update,
       [](auto& p) {
         return new UpdateDialogViewModel(p.pages,
                                          testkit::run(p.client.rewards->getLatestVersion()));
       }},
      {Screen::Confirm,
       [](auto&) { return new ConfirmRequest("退出登录", "确认退出当前账号？", "退出", false); }},
      {Screen::DisconnectFirst, [](auto&) { return new ConfirmRequest({}, {}, {}, false); }},
      {Screen::Congestion, [&](auto&) { return new CongestionPromptViewModel(*home.vm); }},
      {Screen::PlanExpired, [&](auto&) { return new PlanExpiredViewModel(*home.vm); }},
  };

  for (const ScreenEntry& entry : screenTable()) {
    SCOPED_TRACE(entry.name);
    const auto maker = makers.find(entry.screen);
    ASSERT_NE(maker, makers.end()) << "no smoke case for this screen";
    QObject* vm = maker->second(p);
    ASSERT_TRUE(vm);
    // What the screen owns goes with the test's round; the others are the rigs'.
    std::unique_ptr<QObject> owned(entry.owner == ViewModelOwner::Screen ? vm : nullptr);
    std::unique_ptr<QObject> asked(
        entry.screen == Screen::Confirm || entry.screen == Screen::DisconnectFirst ? vm : nullptr);
    screens_test::WarningRecorder recorder;
    screens_test::View view = screens_test::showQml(
        documentFor(entry), kWidth, kHeight, {{QStringLiteral("vm"), QVariant::fromValue(vm)}});
    // Errors from loading the document fail the round before anything is drawn.
    ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
    tavrix::test::PumpFor(100);  // images from files
    // Slashes in the file become underscores in the picture's name, so rewards/OrdersScreen is
    // saved as rewards_OrdersScreen.
    screens_test::saveScreenshot(view.window->grabWindow(), QStringLiteral("table"),
                                 QString::fromLatin1(entry.file).replace('/', '_'));
    // The recorder holds warnings raised both while loading and during the 100 ms pump.
    EXPECT_TRUE(recorder.warnings().isEmpty()) << recorder.warnings().join('\n').toStdString();
  }
}
