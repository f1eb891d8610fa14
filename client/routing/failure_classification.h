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
// matches. The service's own English messages that a user can meet come
// first, each with its Chinese text.
std::string classifyFailureMessage(std::string_view text);

// What a user reads about a line whose engine this machine lacks (the line
// picker and a refused start say the same).
inline constexpr std::string_view kSingBoxMissingMessage =
    "此线路需要 sing-box 引擎，本机尚未安装。请安装 sing-box 官方提供的 Debian 软件包后重试，"
    "或选择其他线路";
inline constexpr std::string_view kOpenVpnMissingMessage =
    "此线路需要 OpenVPN 引擎，本机尚未安装。请安装 openvpn 软件包（sudo apt install openvpn）"
    "后重试，或选择其他线路";

// The category of a tunnel lost without an error text (disconnect event).
inline constexpr std::string_view kProcessOrNetworkLost = "process_or_network_lost";

}  // namespace tavrix::client
