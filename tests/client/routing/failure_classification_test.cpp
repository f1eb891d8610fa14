/*
 * Table-driven checks of the two failure classifiers run side by side on the same raw error text:
 * classifyFailureCategory returns a category key and classifyFailureMessage returns the
 * user-facing Chinese message. They decide separately, so a row's category can stay "unknown"
 * while its message still hits a specific rule, as with the access-denied and connection-refused
 * rows. Text that no message rule matches gets the generic message followed by the raw text, and
 * empty text gets the generic message alone.
 */
#include "routing/failure_classification.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrix::client {
namespace {

// The AUTH_FAILED pair shows the message rule for that word is case-sensitive: the lowercase
// spelling falls through to the generic prefix plus raw text, while the uppercase access-denied
// row is still matched.
TEST(FailureClassification, CategoryAndMessageTable) {
  const struct {
    std::string text;
    std::string category;
    std::string message;
  } cases[] = {
      {"OpenVPN exited before connecting.", "process_exit",
       "连接失败：OpenVPN exited before connecting."},
      {"CreateFile: ACCESS IS DENIED", "unknown",
       "需要管理员权限才能建立VPN，请右键客户端并选择“以管理员身份运行”"},
      {"open /dev/net/tun: Permission denied", "tun_driver_error",
       "需要管理员权限才能建立VPN，请右键客户端并选择“以管理员身份运行”"},
      {"bind: Address already in use", "unknown",
       "您是否安装了其他VPN？如果有，请彻底关闭其客户端和服务后重试"},
      {"TAP-Windows adapter not found", "tun_driver_error",
       "系统VPN虚拟网卡不可用，请安装或启用 OpenVPN TAP/TUN 驱动"},
      {"server said AUTH_FAILED", "unknown", "认证失败，请联系客服"},
      {"server said auth_failed", "unknown", "连接失败：server said auth_failed"},
      {"Wrong Password for user", "unknown", "认证失败，请联系客服"},
      {"TLS Error: TLS handshake failed", "tls_error", "TLS握手失败，请切换线路"},
      {"Cannot resolve host address: vpn.example", "dns_error", "DNS解析失败，请检查网络"},
      {"Timed out waiting for sing-box to connect.", "timeout", "连接超时，请切换线路"},
      {"connect: Connection refused", "unknown", "连接超时，请切换线路"},
      {"Inactivity timeout (--ping-restart)", "timeout", "连接超时，请切换线路"},
      {"peer went away: inactivity", "unknown", "连接中断，正在重试"},
      {"Network is unreachable", "unknown", "网络不可达，请检查网络连接"},
      {"hysteria: QUIC stream closed", "udp_quic_error", "连接失败：hysteria: QUIC stream closed"},
      {"invalid JSON in config", "config_error", "连接失败：invalid JSON in config"},
      {"", "unknown", "连接失败"},
  };
  // Streaming the input after each expectation names the failing row, since the table rows carry
  // no names of their own.
  for (const auto& c : cases) {
    EXPECT_EQ(classifyFailureCategory(c.text), c.category) << c.text;
    EXPECT_EQ(classifyFailureMessage(c.text), c.message) << c.text;
  }
}

// The service's own messages a user can meet are told in Chinese, ahead of
// the general rows their words would otherwise hit ("tun" in "tunnel",
// "refused" in a socket error); the categories stay the general ones.
TEST(FailureClassification, ServiceMessagesHaveTheirOwnChineseText) {
  // Shared expected texts for rows that differ in wording but must reach the same message.
  const std::string notRunning = "加速服务未运行，请重新启动客户端后重试";
  const std::string invalid = "线路配置无效，请切换线路后重试";
  const struct {
    std::string text;
    std::string category;
    std::string message;
  } cases[] = {
      {"sing-box was not found: it is looked for in the service's sing-box folder, "
       "/usr/bin/sing-box and /usr/local/bin/sing-box.",
       "unknown", std::string(kSingBoxMissingMessage)},
      {"sing-box.exe was not found under the application sing-box directory.", "unknown",
       std::string(kSingBoxMissingMessage)},
      {"openvpn.exe was not found. Place it under openvpn\\bin next to TavrixVpnSvc.exe or "
       "install OpenVPN under Program Files.",
       "unknown", std::string(kOpenVpnMissingMessage)},
      {"TavrixVpnSvc is not running: Connection refused", "unknown", notRunning},
      {"VPN service status unavailable: TavrixVpnSvc is not running: Unable to locate /x",
       "unknown", notRunning},
      {"VPN service status unavailable: The VPN service closed the pipe unexpectedly.", "unknown",
       "与加速服务失去联系，请重新连接"},
      {"The VPN service is busy starting a tunnel. Try again when that start has finished.",
       "tun_driver_error", "加速服务正忙，请稍后重试"},
      {"The VPN service is busy. Try again shortly.", "unknown", "加速服务正忙，请稍后重试"},
      {"The VPN tunnel was started by another user of this computer; only that user or an "
       "administrator can change it.",
       "tun_driver_error", "加速已由本机的其他用户开启，只有该用户或管理员可以更改"},
      {"sing-box started, but tunnel connectivity checks failed.", "tun_driver_error",
       "线路已连通，但无法访问网络，请切换线路后重试"},
      {"sing-box configuration is not valid JSON.", "config_error", invalid},
      {"sing-box config check failed.\nFATAL[0000] tls: unknown certificate", "tls_error", invalid},
      {"OpenVPN profile directive \"up\" is not allowed.", "unknown", invalid},
      {"OpenVPN configuration is empty.", "config_error", invalid},
      {"VPN username or password is empty.", "unknown", "缺少账号凭据，请重新登录后重试"},
      {"The previous VPN process could not be stopped.", "process_exit",
       "无法停止上一次的加速，请稍后重试"},
  };
  // The busy-starting row shows the split: "tunnel" still makes the category tun_driver_error,
  // while the service-message rule decides the text.
  for (const auto& c : cases) {
    EXPECT_EQ(classifyFailureCategory(c.text), c.category) << c.text;
    EXPECT_EQ(classifyFailureMessage(c.text), c.message) << c.text;
  }
}

}  // namespace
}  // namespace tavrix::client
