// Every shared component of the screens module loads and draws without a
// single QML warning, at the host window's default size (315 x 682), with the
// sizes its prompt scale gives; pictures go to build/screenshots/components/.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "pump_until.h"
#include "screens/components/toast_controller.h"
#include "screens/components/ui_metrics.h"
#include "screens_testkit.h"

namespace tavrix::client {
namespace {

using screens_test::showQml;

// The host window's default width and height; every component is shown at this size.
constexpr int kWidth = 315;
constexpr int kHeight = 682;
// The prompt scale at this width. Since 315 lies between the bounds, it is 315 / 393, about
// 0.8015.
const double kScale = dialogScale(kWidth);

// A component's name, used for the trace and the screenshot file, and the QML placed on the page.
struct Component {
  const char* name;
  const char* body;  // placed on a page of the window's size
};

// Later tests take entries by index: 0 is the PromptCard and 3 is the ToastBar. Reordering the
// table breaks them.
const Component kComponents[] = {
    {"PromptCard", R"(
      Rectangle {
        anchors.fill: parent
        color: "#80000000"
        PromptCard {
          objectName: "card"
          WarningBadge { objectName: "badge"; anchors.horizontalCenter: parent.horizontalCenter }
          Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "当前使用时效已过期，请立即购买。"
          }
          Row {
            width: parent.width
            spacing: 12
            PillButton {
              objectName: "cancel"; width: (parent.width - 12) / 2; label: "取消"
              unit: Ui.dialogScale(Window.width); wraps: true; variant: PillButton.Secondary
            }
            PillButton {
              objectName: "buy"; width: (parent.width - 12) / 2; label: "购买"
              unit: Ui.dialogScale(Window.width); wraps: true
            }
          }
        }
      })"},
    {"WarningBadge", R"(
      Row {
        anchors.centerIn: parent
        spacing: 24
        WarningBadge { objectName: "badge"; look: WarningBadge.RedLine }
        WarningBadge { look: WarningBadge.RedCircle }
      })"},
    {"PillButton", R"(
      Column {
        anchors.centerIn: parent
        width: 260
        spacing: 12
        PillButton { objectName: "button"; width: parent.width; label: "前往支付"; size: PillButton.Large }
        PillButton { width: parent.width; label: "确认修改" }
        PillButton { width: parent.width; label: "解绑设备"; variant: PillButton.DangerOutlined }
        PillButton { width: parent.width; label: "使用邮箱保护账户"; variant: PillButton.Outlined }
        Row {
          spacing: 12
          PillButton { label: "发送验证码"; implicitWidth: 104; cornerRadius: Theme.radiusField; fontSize: Theme.fontBody }
          PillButton { label: "60s"; implicitWidth: 104; cornerRadius: Theme.radiusField; active: false }
        }
        Rectangle {
          width: parent.width
          height: 100
          color: Theme.green
          PillButton {
            x: 12; y: 12; size: PillButton.Small; variant: PillButton.Glass; label: "账户设置"
          }
          PillButton {
            x: 12; y: 52; width: parent.width - 24; height: 40; variant: PillButton.Light; label: "购买套餐"
          }
        }
        PillButton {
          width: parent.width
          unit: Ui.dialogScale(Window.width)
          wraps: true
          label: "一段很长很长的按钮文字，长到一行放不下，两行也放不下，剩下的部分以省略号结束，不会再多出第三行"
        }
      })"},
    {"ToastBar", R"(
      ToastBar { objectName: "toast"; toasts: page.toasts })"},
    {"ConnectButton", R"(
      ConnectButton {
        objectName: "connect"
        anchors.centerIn: parent
        width: 393 * parent.width / 393
        height: 288 * parent.width / 393
        caption: "未连接"
      })"},
    {"TextButton", R"(
      TextButton { objectName: "later"; anchors.centerIn: parent; text: "稍后" })"},
    {"PageHeader", R"(
      Column {
        width: parent.width
        spacing: 12
        PageHeader { objectName: "header"; width: parent.width; title: "选择线路"; objectPrefix: "lines" }
        PageHeader { width: parent.width; title: "账号保护"; centred: true }
        PageHeader {
          width: parent.width; height: 80; title: "支付确认"; subtitle: "确认您的订单信息并完成支付"
          titleSize: Theme.fontPageTitle; centred: true; contentTop: 16
        }
      })"},
    {"WarningPrompt", R"(
      PromptCard {
        WarningPrompt {
          id: prompt
          objectName: "prompt"
          width: parent.width
          objectPrefix: "planExpired"
          title: "线路拥挤"
          text: "当前使用时效已过期，请立即购买。"
          PillButton { width: (prompt.width - prompt.buttonGap) / 2; label: "取消"; variant: PillButton.Secondary }
          PillButton { width: (prompt.width - prompt.buttonGap) / 2; label: "购买" }
        }
      })"},
    {"ChevronRow", R"(
      Column {
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10
        ChevronRow { objectName: "row"; label: "签到领奖励"; highlighted: true }
        ChevronRow { label: "导出日志" }
        ChevronRow {
          implicitHeight: 64; radius: Theme.radiusCard; border.width: 1; border.color: Theme.hairline
          inset: 16; iconSize: 36; labelSize: Theme.fontButton; label: "香港 01"
          NodeLogo { size: 36 }
        }
      })"},
    {"OrderHeader", R"(
      Column {
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10
        OrderHeader { objectName: "order"; title: "月卡套餐"; statusWord: "已支付"; statusKind: "paid" }
        OrderHeader { title: "一个很长很长很长很长很长的套餐名称"; statusWord: "待支付"; statusKind: "pending" }
      })"},
};

// Wraps a component body in a Rectangle with id page, so a body can reach page.toasts, as the
// ToastBar does. The body is appended before the closing brace that "\n}\n" supplies. Because
// toasts is required, every showQml call here passes a "toasts" initial property.
QByteArray page(const char* body) {
  return QByteArray(R"(
    import QtQuick
    import Tavrix.Screens
    Rectangle {
      id: page
      required property ToastController toasts
      color: Theme.pageBackground
      )") +
         body + "\n}\n";
}

// One controller serves every component. It already holds a message so that the ToastBar has
// something to draw.
TEST(ScreensSmoke, EveryComponentLoadsAndDrawsWithoutWarnings) {
  ToastController toasts;
  toasts.show(QStringLiteral("请先登录或注册账号"));
  for (const Component& c : kComponents) {
    SCOPED_TRACE(c.name);
    // Constructed inside the loop, so each component's warnings are read from its own recorder.
    screens_test::WarningRecorder recorder;
    auto view = showQml(page(c.body), kWidth, kHeight,
                        {{QStringLiteral("toasts"), QVariant::fromValue(&toasts)}});
    // A load error stops the test, because later components would be judged without this one.
    ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
    screens_test::saveScreenshot(view.window->grabWindow(), QStringLiteral("components"),
                                 QString::fromLatin1(c.name));
    EXPECT_TRUE(recorder.warnings().isEmpty()) << recorder.warnings().join('\n').toStdString();
  }
}

// The PromptCard's card, badge and buy button must be their base sizes times kScale. At width 315
// that is about 274.1 for the card's 342, 51.3 for the badge's 64 and 38.5 for the button's 48.
TEST(ScreensSmoke, PromptsTakeTheirSizesFromThePromptScale) {
  ToastController toasts;
  auto view = showQml(page(kComponents[0].body), kWidth, kHeight,
                      {{QStringLiteral("toasts"), QVariant::fromValue(&toasts)}});
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  QQuickItem* card = view.item(QStringLiteral("card"));
  QQuickItem* badge = view.item(QStringLiteral("badge"));
  QQuickItem* button = view.item(QStringLiteral("buy"));
  ASSERT_TRUE(card && badge && button);
  EXPECT_NEAR(card->width(), 342 * kScale, 1e-6);
  // The card's centre must be within half a pixel of 157.5, the window's middle.
  EXPECT_NEAR(card->x() + card->width() / 2, kWidth / 2.0, 0.5) << "centred";
  EXPECT_NEAR(badge->width(), 64 * kScale, 1e-6);
  EXPECT_NEAR(badge->height(), 64 * kScale, 1e-6);
  EXPECT_NEAR(button->height(), 48 * kScale, 1e-6);
}

// Uses a fresh controller with no message, so the bar starts hidden.
TEST(ScreensSmoke, TheToastBarShowsTheMessageAtTheBottomUntilItGoes) {
  ToastController toasts;
  auto view = showQml(page(kComponents[3].body), kWidth, kHeight,
                      {{QStringLiteral("toasts"), QVariant::fromValue(&toasts)}});
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  QQuickItem* bar = view.item(QStringLiteral("toast"));
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->isVisible());
  // The bar is checked straight after show() and again straight after hide(), with no event
  // pumping between.
  toasts.show(QStringLiteral("客服入口暂不可用"));
  EXPECT_TRUE(bar->isVisible());
  // The bar's bottom edge sits on the window's bottom edge at 682.
  EXPECT_NEAR(bar->y() + bar->height(), kHeight, 1e-6);
  EXPECT_EQ(view.item(QStringLiteral("app.toastText"))->property("text").toString(),
            QStringLiteral("客服入口暂不可用"));
  toasts.hide();
  EXPECT_FALSE(bar->isVisible());
}

// Every image the screens name, as the build renders it.
const char* const kImages[] = {
    "bg_red_xian",
    "buy",
    "buy_choose",
    "frig",
    "ic_account_protect",
    "ic_alipay",
    "ic_antiloss",
    "ic_b_email",
    "ic_b_phone",
    "ic_check_green",
    "ic_data_protect",
    "ic_device",
    "ic_device_buy",
    "ic_discount",
    "ic_fast_recovery",
    "ic_invite",
    "ic_line_select",
    "ic_multi_device",
    "ic_order",
    "ic_sign",
    "ic_sign_illustration",
    "ic_signal_green",
    "ic_signal_orange",
    "ic_signal_red",
    "ic_start_logo",
    "ic_support",
    "ic_support_gray",
    "ic_username",
    "ic_wechat",
    "riben",
    "right_gray",
    "right_t",
    "set",
    "set_choose",
    "top_ng",
    "wen_trip",
    "zhuye",
    "zhuye_choose",
};

// NodeLogo must show its own fallback when there is no address and when an address fails to load.
TEST(ScreensSmoke, ALogoThatFailedGivesWayToTheNextLinesLogo) {
  // Nothing listens on the discard port: each of these fails to load.
  const QString first = QStringLiteral("http://127.0.0.1:9/first.png");
  const QString second = QStringLiteral("http://127.0.0.1:9/second.png");
  ToastController toasts;
  auto view = showQml(page(R"(
      NodeLogo { objectName: "logo"; size: 36 })"),
                      kWidth, kHeight, {{QStringLiteral("toasts"), QVariant::fromValue(&toasts)}});
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  QQuickItem* logo = view.item(QStringLiteral("logo"));
  ASSERT_TRUE(logo);
  // The logo is expected to hold exactly one child, the image whose source is read below.
  ASSERT_EQ(logo->childItems().size(), 1);
  QQuickItem* image = logo->childItems().first();
  // The logo's fallback URL. Comparing against it avoids naming the asset in the test.
  const QUrl flag = logo->property("fallback").toUrl();
  const auto source = [&] { return image->property("source").toUrl(); };
  EXPECT_EQ(source(), flag);

  const struct {
    QString address;
    QUrl tried;  // what the image loads first
  } steps[] = {{first, QUrl(first)}, {second, QUrl(second)}, {first, QUrl(first)}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.address.toStdString());
    logo->setProperty("address", step.address);
    // The line's own logo is tried, not the flag the last failure left.
    EXPECT_EQ(source(), step.tried);
    // Waits up to 5000 ms for the failed load to switch the image back to the fallback.
    EXPECT_TRUE(tavrix::test::PumpUntil([&] { return source() == flag; }, 5000));
  }
  // Clearing the address switches the image straight back to the fallback, with no load to wait
  // for.
  logo->setProperty("address", QString());
  EXPECT_EQ(source(), flag);
}

// Builds a Flow of 48-by-48 Images, one per name, each sourced through Assets.url with the xxhdpi
// path, and checks that each reaches the ready status.
TEST(ScreensSmoke, EveryNamedImageLoadsThroughItsAssetName) {
  QByteArray body = "Flow { anchors.fill: parent; spacing: 4\n";
  for (const char* image : kImages)
    body += QByteArray("Image { objectName: \"") + image +
            "\"; width: 48; height: 48; fillMode: Image.PreserveAspectFit; "
            "source: Assets.url(\"assets/android/mipmap-xxhdpi/" +
            image + ".png\") }\n";
  body += "}";
  ToastController toasts;
  // Created before the view, so warnings raised while the images load are recorded.
  screens_test::WarningRecorder recorder;
  auto view = showQml(page(body.constData()), kWidth, kHeight,
                      {{QStringLiteral("toasts"), QVariant::fromValue(&toasts)}});
  ASSERT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
  constexpr int kReady = 1;  // Image.Ready
  for (const char* image : kImages) {
    QQuickItem* item = view.item(QString::fromLatin1(image));
    ASSERT_TRUE(item) << image;
    EXPECT_EQ(item->property("status").toInt(), kReady) << image;
    // Drawn at three pixels per unit.
    const QSize size = item->property("sourceSize").toSize();
    // Both dimensions must divide by three; a source size that is not a multiple of three fails
    // that image.
    EXPECT_EQ(size.width() % 3, 0) << image;
    EXPECT_EQ(size.height() % 3, 0) << image;
  }
  screens_test::saveScreenshot(view.window->grabWindow(), QStringLiteral("components"),
                               QStringLiteral("images"));
  // Any QML warning raised while the images load fails the test, on top of the per-image status
  // checks.
  EXPECT_TRUE(recorder.warnings().isEmpty()) << recorder.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace tavrix::client
