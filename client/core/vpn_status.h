// The status of the VPN connection as the controller publishes it, and the
// record every change replaces as a whole.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

#include "core/node_records.h"

namespace tavrix::client {
namespace Vpn {
Q_NAMESPACE

// The host reports statuses by these names, exactly as written.
enum class Status {
  disconnected,   // no tunnel; the initial status
  preparing,      // a connect attempt runs its local steps (plan, permission, configuration)
  connecting,     // the start request was sent; the engine is coming up
  connected,      // the tunnel is up
  disconnecting,  // a stop request runs
  reconnecting,   // the engine is re-establishing the tunnel
  error,          // the last attempt or the running tunnel failed; the message says why
};
Q_ENUM_NS(Status)

}  // namespace Vpn

using VpnStatus = Vpn::Status;

// "connected", as the host writes it.
QString statusName(VpnStatus status);
// "VpnStatus.connected".
QString textForm(VpnStatus status);
// The status named exactly `name`; error for any other text.
VpnStatus statusFromName(const QString& name);

// Preparing, connecting or disconnecting: an attempt or a stop is running.
bool isTransition(VpnStatus status);

struct VpnState {
  VpnStatus status = VpnStatus::disconnected;
  // Shown on the connect control and read by the home screen's prompts.
  QString message;
  // Node of the running attempt or connection.
  std::optional<Node> node;
  // When the current connection first came up; kept across reconnecting.
  std::optional<QDateTime> connectedAt;
  // Reconnecting events since the last connected, disconnected or error.
  int retryCount = 0;

  // A copy with a new status and message; everything else stays.
  VpnState changed(VpnStatus nextStatus, QString nextMessage) const;
  VpnState withNode(std::optional<Node> next) const;
  VpnState withConnectedAt(std::optional<QDateTime> next) const;
  VpnState withRetryCount(int next) const;
  VpnState clearingNodeAndTime() const { return withNode({}).withConnectedAt({}); }

  friend bool operator==(const VpnState& a, const VpnState& b);
};

// The node as log lines name it: id, ":" and name.
QString nodeLabel(const Node& node);

}  // namespace tavrix::client
