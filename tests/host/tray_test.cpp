// The tray's status rules, its channels and its notifications, without a
// real tray (the state answers what the menu and the last notification are).
#include "tray.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <optional>

#include "engine/method_channel.h"
#include "pump_until.h"

namespace tavrix::host {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;

// One status report and what must follow it: the tray's status, and the notification body, or
// nullopt when no notification may be shown.
struct Step {
  const char* status;
  const char* message;
  std::optional<const char*> body;  // the notification, if any
  TrayStatus tray;
};

// All steps run in order through one model, so each expectation depends on the steps before it: a
// repeated connected gives no notification, and an error right after connected is worded as a drop
// rather than as a failed attempt.
TEST(TrayModel, NotifiesWhenTheTunnelComesUpDropsOrFails) {
  const std::vector<Step> steps = {
      {"disconnected", "", std::nullopt, TrayStatus::kDisconnected},
      {"preparing", "", std::nullopt, TrayStatus::kConnecting},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"connected", "", "加速已开启", TrayStatus::kConnected},
      {"connected", "", std::nullopt, TrayStatus::kConnected},  // a poll repeating it
      // The user's own stop is no news.
      {"disconnecting", "", std::nullopt, TrayStatus::kConnecting},
      {"disconnected", "", std::nullopt, TrayStatus::kDisconnected},
      // A failed attempt, with the app's reason.
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"error", "连接超时", "连接失败：连接超时", TrayStatus::kDisconnected},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"connected", "", "加速已开启", TrayStatus::kConnected},
      // The engine went away under a running tunnel.
      {"error", "", "连接已断开", TrayStatus::kDisconnected},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"connected", "", "加速已开启", TrayStatus::kConnected},
      // The tunnel re-establishing itself: said when it starts and when it is back.
      {"reconnecting", "", "连接中断，正在重新连接", TrayStatus::kConnecting},
      {"reconnecting", "", std::nullopt, TrayStatus::kConnecting},
      {"connected", "", "连接已恢复", TrayStatus::kConnected},
      {"disconnected", "", "连接已断开", TrayStatus::kDisconnected},
      // Reconnecting that ends with the engine gone is a drop, not a failed attempt.
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"connected", "", "加速已开启", TrayStatus::kConnected},
      {"reconnecting", "", "连接中断，正在重新连接", TrayStatus::kConnecting},
      {"disconnected", "", "连接已断开", TrayStatus::kDisconnected},
      // The reason is said once, and only in Chinese: the app's own opening
      // is not repeated and untranslated text stays in the log.
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"error", "连接失败：sing-box.exe was not found.", "连接失败", TrayStatus::kDisconnected},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"error", "连接失败", "连接失败", TrayStatus::kDisconnected},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"error", "连接失败：连接失败：OpenVPN exited before connecting.", "连接失败",
       TrayStatus::kDisconnected},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"error", "此线路需要 sing-box 引擎，本机尚未安装",
       "连接失败：此线路需要 sing-box 引擎，本机尚未安装", TrayStatus::kDisconnected},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"error", "  Timed out waiting for OpenVPN to connect.  ", "连接失败",
       TrayStatus::kDisconnected},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"connected", "", "加速已开启", TrayStatus::kConnected},
      {"error", "连接失败：TLS握手失败，请切换线路", "连接已断开：TLS握手失败，请切换线路",
       TrayStatus::kDisconnected},
      {"connecting", "", std::nullopt, TrayStatus::kConnecting},
      {"connected", "", "加速已开启", TrayStatus::kConnected},
      {"reconnecting", "重试中(1)", "连接中断，正在重新连接", TrayStatus::kConnecting},
  };
  TrayModel model;
  int index = 0;
  for (const Step& step : steps) {
    // The trace names the step's index and status, so a failure points at its row.
    SCOPED_TRACE(testing::Message() << "step " << index++ << " " << step.status);
    auto note = model.SetVpnStatus(QString::fromUtf8(step.status), QString::fromUtf8(step.message));
    EXPECT_EQ(model.status(), step.tray);
    // A notification must appear exactly on the rows that give a body; an unexpected one stops the
    // loop here.
    ASSERT_EQ(note.has_value(), step.body.has_value());
    if (note) {
      EXPECT_EQ(note->title, QStringLiteral("Tavrix加速器"));
      EXPECT_EQ(note->body, QString::fromUtf8(*step.body));
    }
    // The toggle offers connecting only while disconnected; connecting and connected both offer
    // disconnecting.
    EXPECT_EQ(model.ToggleText(), step.tray == TrayStatus::kDisconnected
                                      ? QStringLiteral("连接")
                                      : QStringLiteral("断开连接"));
  }
}

// Keeps each body in a vector owned by the caller, which must outlive the notifier, and reports
// every notification as delivered.
class RecordingNotifier : public Notifier {
 public:
  explicit RecordingNotifier(std::vector<QString>* bodies) : bodies_(bodies) {}
  bool Notify(const QString& title, const QString& body) override {
    (void)title;
    bodies_->push_back(body);
    return true;
  }

 private:
  std::vector<QString>* bodies_;
};

// Returns "<missing>" or "<not text>" instead of failing, so a wrong field shows up in the
// assertion's message.
std::string Text(const EncodableMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return "<missing>";
  const auto* text = it->second.GetIf<std::string>();
  return text == nullptr ? "<not text>" : *text;
}

// Plays the app over one hub: app_ calls the tray's channel, while actions_ answers the calls the
// tray sends back and records each method name in order.
class TrayChannelTest : public testing::Test {
 protected:
  // Every action is acknowledged with success, so the tray's call back does not stay unanswered.
  TrayChannelTest() {
    actions_.SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          received_.push_back(call.method);
          result->Success();
        });
  }

  // Pumps events for up to 5000 ms for the reply; a failed or missing reply adds a test failure
  // and yields an empty map, and a success that is not a map yields an empty map too.
  EncodableMap Call(const std::string& method, EncodableValue args = EncodableValue()) {
    std::optional<MethodReply> reply;
    app_.InvokeMethod(method, args, [&](MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(tavrix::test::PumpUntil([&] { return reply.has_value(); }, 5000));
    if (!reply || !reply->IsSuccess()) {
      ADD_FAILURE() << method << " failed: " << (reply ? reply->code + " " + reply->message : "");
      return {};
    }
    const auto* map = reply->value.GetIf<EncodableMap>();
    return map ? *map : EncodableMap{};
  }

  EncodableMap SetStatus(const char* status, const char* message = "") {
    return Call("setStatus", EncodableMap{{"status", status}, {"message", message}});
  }

  // Members are built in declaration order, so bodies_ exists before tray_ keeps its address and
  // is destroyed after it.
  engine::MessengerHub hub_;
  engine::MethodChannel app_{hub_.app(), contract::tray::kChannel};
  engine::MethodChannel actions_{hub_.app(), contract::tray_actions::kChannel};
  std::vector<std::string> received_;
  std::vector<QString> bodies_;
  TrayController tray_{hub_.host(), nullptr, std::make_unique<RecordingNotifier>(&bodies_)};
};

TEST_F(TrayChannelTest, StateShowsStatusIconMenuAndTheLastNotification) {
  // A fresh controller reports disconnected, no notification, and four menu entries with the
  // toggle first.
  EncodableMap state = Call("state");
  EXPECT_EQ(Text(state, "status"), "disconnected");
  EXPECT_EQ(Text(state, "icon"), "tray-disconnected");
  EXPECT_TRUE(state["notification"].IsNull());
  EncodableList menu = *state["menu"].GetIf<EncodableList>();
  std::vector<std::string> texts;
  for (const auto& item : menu) texts.push_back(Text(*item.GetIf<EncodableMap>(), "text"));
  EXPECT_EQ(texts, (std::vector<std::string>{"连接", "显示窗口", "导出日志", "退出"}));

  SetStatus("connecting");
  // The state comes back in the setStatus reply itself; connecting first makes connected a real
  // change, which notifies.
  state = SetStatus("connected");
  EXPECT_EQ(Text(state, "status"), "connected");
  EXPECT_EQ(Text(state, "icon"), "tray-connected");
  EXPECT_EQ(Text(*state["menu"].GetIf<EncodableList>()->front().GetIf<EncodableMap>(), "text"),
            "断开连接");
  const auto& note = *state["notification"].GetIf<EncodableMap>();
  EXPECT_EQ(Text(note, "body"), "加速已开启");
  EXPECT_EQ(note.at("delivered"), EncodableValue(true));

  // An error while connected is a drop: the body carries the drop wording and the app's reason.
  state = SetStatus("error", "TLS握手失败，请切换线路");
  EXPECT_EQ(Text(*state["notification"].GetIf<EncodableMap>(), "body"),
            "连接已断开：TLS握手失败，请切换线路");
  // The count covers every notification so far, two here, matching what the notifier recorded.
  EXPECT_EQ(state["notifications"].IntegerValue(), 2);
  EXPECT_EQ(bodies_, (std::vector<QString>{QStringLiteral("加速已开启"),
                                           QStringLiteral("连接已断开：TLS握手失败，请切换线路")}));
}

TEST_F(TrayChannelTest, MenuActionsReachTheApp) {
  // Toggle is sent as connect or disconnect according to the current status: connect while
  // disconnected, disconnect once connected.
  EncodableMap state = Call("trigger", EncodableMap{{"action", "toggle"}});
  EXPECT_EQ(Text(state, "lastAction"), "connect");
  SetStatus("connected");
  state = Call("trigger", EncodableMap{{"action", "toggle"}});
  EXPECT_EQ(Text(state, "lastAction"), "disconnect");
  Call("trigger", EncodableMap{{"action", "exportLogs"}});
  // The actions reach the app asynchronously, so the test pumps until all three were received.
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return received_.size() == 3; }, 5000));
  EXPECT_EQ(received_, (std::vector<std::string>{"connect", "disconnect", "exportLogs"}));

  // Unknown actions and a status-less report are refused.
  std::optional<MethodReply> reply;
  app_.InvokeMethod("trigger", EncodableMap{{"action", "format-disk"}},
                    [&](MethodReply r) { reply = std::move(r); });
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return reply.has_value(); }, 5000));
  EXPECT_EQ(reply->code, "BAD_ARGUMENTS");
  reply.reset();
  // An empty map carries no status, so the report is refused.
  app_.InvokeMethod("setStatus", EncodableMap{}, [&](MethodReply r) { reply = std::move(r); });
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return reply.has_value(); }, 5000));
  EXPECT_EQ(reply->code, "BAD_ARGUMENTS");
}

TEST(TrayIcon, EachStatusHasItsOwnIcon) {
  // A solid base puts every difference between the three icons down to the badge and the
  // transparency.
  QPixmap base(64, 64);
  base.fill(QColor(0x2f, 0x6b, 0xff));
  const QIcon icon(base);
  const QImage on = TrayController::StatusIcon(icon, TrayStatus::kConnected).pixmap(64).toImage();
  const QImage busy =
      TrayController::StatusIcon(icon, TrayStatus::kConnecting).pixmap(64).toImage();
  const QImage off =
      TrayController::StatusIcon(icon, TrayStatus::kDisconnected).pixmap(64).toImage();
  EXPECT_NE(on, busy);
  EXPECT_NE(on, off);
  EXPECT_NE(busy, off);
  // The badge sits in the lower right corner: green, amber, grey.
  EXPECT_GT(QColor(on.pixel(49, 49)).green(), 150);
  EXPECT_GT(QColor(busy.pixel(49, 49)).red(), 200);
  EXPECT_LT(qAlpha(off.pixel(8, 8)), 200);  // half transparent when off
  EXPECT_EQ(qAlpha(on.pixel(8, 8)), 255);
}

}  // namespace
}  // namespace tavrix::host
