// Failure texts of a connect attempt or a running tunnel (the host's or the
// service's message, a channel error, an exception's text) turned into a
// telemetry category and a short Chinese message for the user.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::client {

// "dns_error", "tls_error", "udp_quic_error", "tun_driver_error",
// "config_error", "timeout", "process_exit" or "unknown".
std::string classifyFailureCategory(std::string_view text);

// The user's message (UTF-8); "连接失败：" and the text itself when nothing
// matches.
std::string classifyFailureMessage(std::string_view text);

// The category of a tunnel lost without an error text (disconnect event).
inline constexpr std::string_view kProcessOrNetworkLost = "process_or_network_lost";

}  // namespace tavrix::client
