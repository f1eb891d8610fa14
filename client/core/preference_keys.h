// The names of the client's preferences (without the file's "flutter."
// prefix), in one place: every reader and writer of a preference uses these.
#pragma once

#include <QString>

namespace tavrix::client::pref_keys {

// The access token's name in the secret store.
inline const QString kAccessToken = QStringLiteral("access_token");

// Session.
inline const QString kAccessTokenFallback = QStringLiteral("access_token_fallback");
inline const QString kUserId = QStringLiteral("user_id");
inline const QString kAutoGuestLoginDisabled = QStringLiteral("auto_guest_login_disabled");
inline const QString kAgreement = QStringLiteral("is_agreement");

// Device identity and install attribution.
inline const QString kDeviceUuid = QStringLiteral("device_uuid");
inline const QString kChannelCode = QStringLiteral("channel_code");
inline const QString kAttributionParams = QStringLiteral("openinstall_params");

// Lines and the desktop.
inline const QString kSelectedNodeId = QStringLiteral("selected_node_id");
inline const QString kAutoConnect = QStringLiteral("tavrix_auto_connect");

// The smart-routing configuration last fetched.
namespace smart {
inline const QString kMode = QStringLiteral("smart_routing_mode");
inline const QString kAction = QStringLiteral("smart_routing_default_action");
inline const QString kDns = QStringLiteral("smart_routing_dns_servers");
inline const QString kInterval = QStringLiteral("smart_routing_update_interval_sec");
inline const QString kLastFetch = QStringLiteral("smart_routing_last_fetch_ms");
inline const QString kVersion = QStringLiteral("smart_routing_version");
}  // namespace smart

}  // namespace tavrix::client::pref_keys
