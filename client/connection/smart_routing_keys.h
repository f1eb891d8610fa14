// Preference keys and the endpoint of the smart-routing cache.
#pragma once

#include <QString>

namespace tavrix::client::smart_keys {

// Preference keys for the smart-routing settings and fetch state, plus the server path of the
// smart-routing configuration.
inline const QString kMode = QStringLiteral("smart_routing_mode");
inline const QString kAction = QStringLiteral("smart_routing_default_action");
inline const QString kDns = QStringLiteral("smart_routing_dns_servers");
inline const QString kInterval = QStringLiteral("smart_routing_update_interval_sec");
inline const QString kLastFetch = QStringLiteral("smart_routing_last_fetch_ms");
inline const QString kVersion = QStringLiteral("smart_routing_version");
inline const QString kConfigPath = QStringLiteral("/api/server/routingTable/smartConfig");

}  // namespace tavrix::client::smart_keys
