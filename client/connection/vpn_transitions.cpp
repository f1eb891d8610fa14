/*
 * Turns one status event from the host channel into an EventOutcome: a copy of the state and flags
 * with the event applied, plus what VpnController should do about it, such as cancel the timeout,
 * report a connect result, announce the first connect or a lost connection. The transient statuses
 * are handled inline; disconnected and error both go through ended, which resets the flags and
 * decides whether the end was a loss. Nothing here acts on the controller.
 */
#include "connection/vpn_transitions.h"

#include "routing/failure_classification.h"

namespace tavrix::client {
namespace {

// The connection ended: disconnected or error.
EventOutcome ended(EventOutcome out, VpnStatus event, const QString& message) {
  // Unexpected means the tunnel had been up and no requested disconnect runs; it must be read
  // before wasConnected is cleared on the next line.
  const bool unexpected = out.flags.wasConnected && !out.flags.userDisconnecting;
  out.flags.wasConnected = false;
  out.flags.retryCounter = 0;
  out.cancelTimeout = true;
  out.state = out.state.changed(event, message).clearingNodeAndTime().withRetryCount(0);
  // A loss is only reported while the state still named a node, since the line switch that follows
  // starts from that node.
  if (unexpected && out.node) out.loss = event == VpnStatus::error ? Loss::error : Loss::disconnect;
  if (event == VpnStatus::error) {
    // An error after the tunnel was up counts against the session, one before it against the
    // connect step; a plain disconnected reports no result.
    out.resultStage = unexpected ? ConnectStage::connectedSession : ConnectStage::connect;
  }
  return out;
}

}  // namespace

EventOutcome decideStatusEvent(VpnStatus event, const VpnState& state, const ControllerFlags& flags,
                               const QString& lastMessage, const QDateTime& now) {
  EventOutcome out;
  out.state = state;
  out.flags = flags;
  out.node = state.node;
  switch (event) {
    case VpnStatus::disconnected:
      return ended(std::move(out), event, QStringLiteral("已断开"));
    case VpnStatus::error:
      // The report gets the raw host message, while the state shows its classified text.
      out.failureText = lastMessage;
      return ended(std::move(out), event,
                   QString::fromStdString(classifyFailureMessage(lastMessage.toStdString())));
    case VpnStatus::preparing:
      out.state = state.changed(event, QStringLiteral("正在准备"));
      return out;
    case VpnStatus::connecting:
      out.state = state.changed(event, QStringLiteral("正在连接"));
      return out;
    case VpnStatus::disconnecting:
      out.state = state.changed(event, QStringLiteral("正在断开"));
      return out;
    case VpnStatus::reconnecting:
      // Each reconnecting event counts up, so a third in a row shows 重试中(3); connected and both
      // ends set the counter back to 0.
      out.flags.retryCounter += 1;
      out.state = state.changed(event, QStringLiteral("重试中(%1)").arg(out.flags.retryCounter))
                      .withRetryCount(out.flags.retryCounter);
      return out;
    case VpnStatus::connected:
      out.cancelTimeout = true;
      out.flags.retryCounter = 0;
      out.flags.wasConnected = true;
      out.resultStage = ConnectStage::connected;
      out.success = true;
      // An existing connectedAt is kept, so a connected that follows reconnecting does not restart
      // the connection's clock.
      out.state = state.changed(event, QStringLiteral("已连接"))
                      .withConnectedAt(state.connectedAt.value_or(now))
                      .withRetryCount(0);
      // connectedOnce is not reset by reconnecting, so firstConnected is raised once per attempt,
      // and only while the state names a node.
      if (!flags.connectedOnce && state.node) {
        out.flags.connectedOnce = true;
        out.firstConnected = true;
      }
      return out;
  }
  // Reached only for a value outside the enum; the state and flags then stay as they were.
  return out;
}

}  // namespace tavrix::client
