// The tray icon: the connection status as its icon, a menu with
// 连接/断开连接, 显示窗口, 导出日志 and 退出, and a desktop notification when
// the tunnel comes up, drops or fails.
//
// The host learns the status from the app, which owns the connection:
//   channel "tavrix/tray" (app -> host)
//     "setStatus" {"status": VPN status name, "message": text} -> tray state
//     "state" -> tray state
//     "trigger" {"action": "toggle"|"show"|"exportLogs"|"quit"} -> tray state,
//        runs a menu action as a click on it would (tests)
//   channel "tavrix/tray_actions" (host -> app)
//     "connect", "disconnect", "exportLogs" (no arguments) when the user
//     picks them in the menu.
// Tray state: {"status": "connected"|"connecting"|"disconnected",
//   "vpnStatus": the app's status name, "icon": the icon's name,
//   "menu": [{"text", "enabled"}...], "available": whether the desktop shows
//   a tray, "notification": {"title", "body", "delivered"} or null (the last
//   one), "notifications": how many were sent, "lastAction": the last menu
//   action or null}.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

#include "engine/encodable_value.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "notifier.h"
#include "tavrix/host_contract.h"

class QAction;
class QQuickView;

namespace tavrix::host {

enum class TrayStatus { kDisconnected, kConnecting, kConnected };

struct TrayNotification {
  QString title;
  QString body;
  bool operator==(const TrayNotification&) const = default;
};

// The status rules without any widget: which icon a VPN status shows and
// which change is worth a notification.
class TrayModel {
 public:
  // Takes the app's next status; returns the notification it calls for.
  std::optional<TrayNotification> SetVpnStatus(const QString& status, const QString& message);
  TrayStatus status() const { return status_; }
  const QString& vpnStatus() const { return vpnStatus_; }
  // "连接" while disconnected, "断开连接" otherwise.
  QString ToggleText() const;

 private:
  QString vpnStatus_ = QStringLiteral("disconnected");
  TrayStatus status_ = TrayStatus::kDisconnected;
};

QString TrayStatusName(TrayStatus status);

class TrayController {
 public:
  // `view` is the main window (may be null in tests). The icon itself is
  // only created when the desktop has a tray; the channels always work.
  TrayController(engine::BinaryMessenger* messenger, QQuickView* view,
                 std::unique_ptr<Notifier> notifier);
  ~TrayController();

  engine::EncodableValue State() const;
  // Runs a menu action: "toggle", "show", "exportLogs" or "quit".
  bool Trigger(const QString& action);
  // The icon the tray shows for a status (also used by tests).
  static QIcon StatusIcon(const QIcon& base, TrayStatus status);

 private:
  void ApplyStatus(const QString& status, const QString& message);
  void Refresh();

  engine::MethodChannel channel_;
  engine::MethodChannel actions_;
  QPointer<QQuickView> view_;
  std::unique_ptr<Notifier> notifier_;
  TrayModel model_;
  QIcon base_;
  std::optional<TrayNotification> last_;
  bool lastDelivered_ = false;
  int sent_ = 0;
  QString lastAction_;
  QMenu menu_;
  QAction* toggle_ = nullptr;
  QAction* show_ = nullptr;
  QAction* export_ = nullptr;
  QAction* quit_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

// Registers the tray with the engine (see TrayController).
void RegisterTrayPlugin(engine::PluginRegistrar* registrar);

}  // namespace tavrix::host
