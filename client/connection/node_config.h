// What a node's configuration record means for a connection: the engine and
// the configuration text the engine receives ("" when nothing usable).
#pragma once

#include <QString>
#include <optional>

#include "connection/singbox_config_builder.h"
#include "core/node_records.h"
#include "core/vpn_engine.h"

namespace tavrix::client {

VpnEngine engineOf(const NodeConfig& config);
// The engine the node list names for `node` (its protocol_type, read as a
// configuration's); nothing when the list names none.
std::optional<VpnEngine> declaredEngine(const Node& node);

// OpenVPN: the profile text; sing-box: the document built from the
// subscription body with `builder`.
QString configurationText(const NodeConfig& config, const SingBoxConfigBuilder& builder);
// The same with the connectivity-check hosts of this run's settings.
QString configurationText(const NodeConfig& config);

// The label sent as "protocol" with a start request and in telemetry:
// "openvpn", or the sing-box document's label.
QString protocolLabel(VpnEngine engine, const QString& configurationText);

}  // namespace tavrix::client
