/*
 * Names, parses and classifies VpnStatus through Qt's meta-enum. New VpnState records are built by
 * copying the current one and replacing one field, so callers chain the with* methods rather than
 * change a shared state.
 */
#include "core/vpn_status.h"

#include <QMetaEnum>

namespace tavrix::client {
namespace {

// Two absent nodes are equal; present nodes compare by id, name, level, logo and latencyText only.
bool sameNode(const std::optional<Node>& a, const std::optional<Node>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->id == b->id && a->name == b->name && a->level == b->level && a->logo == b->logo &&
         a->latencyText == b->latencyText;
}

}  // namespace

QString statusName(VpnStatus status) {
  // The key is the enumerator's own spelling, so renaming an enumerator changes the name the host
  // must send.
  return QString::fromLatin1(QMetaEnum::fromType<VpnStatus>().valueToKey(static_cast<int>(status)));
}

QString textForm(VpnStatus status) { return QStringLiteral("VpnStatus.") + statusName(status); }

VpnStatus statusFromName(const QString& name) {
  const QMetaEnum meta = QMetaEnum::fromType<VpnStatus>();
  for (int i = 0; i < meta.keyCount(); ++i) {
    // The match is exact and case-sensitive: "Connected" or "connected " falls through to error.
    if (name == QLatin1String(meta.key(i))) return static_cast<VpnStatus>(meta.value(i));
  }
  return VpnStatus::error;
}

bool isTransition(VpnStatus status) {
  return status == VpnStatus::preparing || status == VpnStatus::connecting ||
         status == VpnStatus::disconnecting;
}

VpnState VpnState::changed(VpnStatus nextStatus, QString nextMessage) const {
  VpnState next = *this;
  next.status = nextStatus;
  next.message = std::move(nextMessage);
  return next;
}

VpnState VpnState::withNode(std::optional<Node> next) const {
  VpnState copy = *this;
  copy.node = std::move(next);
  return copy;
}

VpnState VpnState::withConnectedAt(std::optional<QDateTime> next) const {
  VpnState copy = *this;
  copy.connectedAt = std::move(next);
  return copy;
}

VpnState VpnState::withRetryCount(int next) const {
  VpnState copy = *this;
  copy.retryCount = next;
  return copy;
}

bool operator==(const VpnState& a, const VpnState& b) {
  return a.status == b.status && a.message == b.message && sameNode(a.node, b.node) &&
         a.connectedAt == b.connectedAt && a.retryCount == b.retryCount;
}

QString nodeLabel(const Node& node) {
  return QString::number(node.id) + QLatin1Char(':') + node.name;
}

}  // namespace tavrix::client
