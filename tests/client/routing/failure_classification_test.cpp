#include "routing/failure_classification.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrix::client {
namespace {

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
  for (const auto& c : cases) {
    EXPECT_EQ(classifyFailureCategory(c.text), c.category) << c.text;
    EXPECT_EQ(classifyFailureMessage(c.text), c.message) << c.text;
  }
}

}  // namespace
}  // namespace tavrix::client
