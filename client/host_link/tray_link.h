// The app's side of the host's tray: reports the VPN status to the tray
// (which picks its icon and notifications from it) whenever it is told to,
// answers the tray menu's actions, and keeps the last tray state the host
// reported for the test inspector. Channels: "tavrix/tray" (to the host),
// "tavrix/tray_actions" (from the host); see tavrix/host_contract.h.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>

#include "core/vpn_status.h"
#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"

namespace tavrix::client {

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

  // `state` gives the VPN state to report (status and message).
  TrayLink(engine::MessengerHandle messenger, std::function<VpnState()> state, Actions actions,
           QObject* parent = nullptr);
  ~TrayLink() override;

  // The tray state of the host's last answer; empty before the first.
  const QJsonObject& trayState() const { return trayState_; }
  // Sends the current status now; the owner calls it on every change of the
  // state. Once at start-up it runs by itself (the host registers its tray
  // after the app's entry has returned).
  void pushStatus();

 Q_SIGNALS:
  void trayStateChanged();

 private:
  void keep(const engine::MethodReply& reply);

  std::function<VpnState()> state_;
  Actions actions_;
  engine::MethodChannel tray_;
  engine::MethodChannel actionsChannel_;
  QJsonObject trayState_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrix::client
