// The app's side of the host's tray: reports every VPN status change to the
// tray (which picks its icon and notifications from it), answers the tray
// menu's actions, and keeps the last tray state the host reported for the
// test inspector. Channels: "tavrix/tray" (to the host), "tavrix/tray_actions"
// (from the host); see host/src/tray.h.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"

namespace tavrix::client {

class VpnController;

// The JSON form of a channel value (maps, lists, text, numbers, bools, null).
QJsonValue toJson(const engine::EncodableValue& value);

class TrayLink : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> connect;
    std::function<void()> disconnect;
    std::function<void()> exportLogs;
  };

  TrayLink(engine::MessengerHandle messenger, VpnController& vpn, Actions actions,
           QObject* parent = nullptr);
  ~TrayLink() override;

  // The tray state of the host's last answer; empty before the first.
  const QJsonObject& trayState() const { return state_; }
  // Sends the current status now (the host registers its tray after the
  // app has started, so the first report is also repeated once it answers).
  void pushStatus();

 Q_SIGNALS:
  void trayStateChanged();

 private:
  void keep(const engine::MethodReply& reply);

  VpnController& vpn_;
  Actions actions_;
  engine::MethodChannel tray_;
  engine::MethodChannel actionsChannel_;
  QJsonObject state_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrix::client
