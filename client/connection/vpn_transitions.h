// What a status event from the host channel does to the controller: decided
// here from the state and flags before the event, acted on by VpnController.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "connection/connection_reporter.h"
#include "core/vpn_status.h"

namespace tavrix::client {

struct ControllerFlags {
  bool connectedOnce = false;      // the first connected of this attempt was handled
  bool wasConnected = false;       // a connection came up and has not ended since
  bool userDisconnecting = false;  // a disconnect asked for by the user or the app runs
  int retryCounter = 0;            // reconnecting events for the "重试中" text
};

// A tunnel that was up went away without anyone asking.
enum class Loss {
  none,
  error,       // the host reported an error
  disconnect,  // the host reported disconnected
};

struct EventOutcome {
  VpnState state;
  ControllerFlags flags;
  bool cancelTimeout = false;
  // The node of the state when the event arrived.
  std::optional<Node> node;
  // reportConnectResult(node, stage, success, failureText) when set.
  std::optional<ConnectStage> resultStage;
  bool success = false;
  QString failureText;
  // Log it, report the "connect" interaction, reset the automatic switches.
  bool firstConnected = false;
  Loss loss = Loss::none;
};

EventOutcome decideStatusEvent(VpnStatus event, const VpnState& state, const ControllerFlags& flags,
                               const QString& lastMessage, const QDateTime& now);

}  // namespace tavrix::client
