#include "routing/failure_classification.h"

#include "routing/text.h"

namespace tavrix::client {
namespace {

struct Row {
  std::string_view words[5];  // unused places stay empty
  std::string_view result;
};

bool containsAny(std::string_view text, const std::string_view (&words)[5]) {
  for (std::string_view word : words) {
    if (!word.empty() && text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The first matching row wins, so the order of the rows is part of the rule.
const Row kCategories[] = {
    {{"dns", "resolve"}, "dns_error"},
    {{"tls", "ssl", "certificate"}, "tls_error"},
    {{"quic", "hysteria", "tuic", "udp"}, "udp_quic_error"},
    {{"tun", "tap", "adapter", "driver"}, "tun_driver_error"},
    {{"config", "json", "parse"}, "config_error"},
    {{"timeout", "timed out"}, "timeout"},
    {{"exited", "process"}, "process_exit"},
};

// The service's messages name their cause exactly, so they are tested before
// the general rows (whose words, "tun" in "tunnel" for one, they may hold).
const Row kServiceMessages[] = {
    {{"sing-box was not found", "sing-box.exe was not found"}, kSingBoxMissingMessage},
    {{"openvpn was not found", "openvpn.exe was not found"}, kOpenVpnMissingMessage},
    {{"tavrixvpnsvc is not running"}, "加速服务未运行，请重新启动客户端后重试"},
    {{"the vpn service is busy"}, "加速服务正忙，请稍后重试"},
    {{"started by another user"}, "加速已由本机的其他用户开启，只有该用户或管理员可以更改"},
    {{"tunnel connectivity checks failed"}, "线路已连通，但无法访问网络，请切换线路后重试"},
    {{"configuration is empty", "configuration is not valid json", "config check failed",
      "sing-box configuration field", "openvpn profile"},
     "线路配置无效，请切换线路后重试"},
    {{"vpn username or password is empty"}, "缺少账号凭据，请重新登录后重试"},
    {{"process could not be stopped"}, "无法停止上一次的加速，请稍后重试"},
    {{"vpn service status unavailable"}, "与加速服务失去联系，请重新连接"},
};

// "AUTH_FAILED" is the one word matched in the original letter case; it sits
// in its own row just before the row it belongs to.
const Row kMessagesBeforeAuth[] = {
    {{"access is denied", "permission denied", "elevation required"},
     "需要管理员权限才能建立VPN，请右键客户端并选择“以管理员身份运行”"},
    {{"object already exists", "address already in use", "already in use"},
     "您是否安装了其他VPN？如果有，请彻底关闭其客户端和服务后重试"},
    {{"tap-windows", "create_adapter", "adapter", "tun", "permission"},
     "系统VPN虚拟网卡不可用，请安装或启用 OpenVPN TAP/TUN 驱动"},
};
constexpr std::string_view kAuthMessage = "认证失败，请联系客服";
const Row kMessagesFromAuth[] = {
    {{"credential", "wrong password"}, kAuthMessage},
    {{"tls", "handshake", "ssl"}, "TLS握手失败，请切换线路"},
    {{"dns", "resolve"}, "DNS解析失败，请检查网络"},
    {{"timeout", "timed out", "refused"}, "连接超时，请切换线路"},
    {{"unreachable", "no route"}, "网络不可达，请检查网络连接"},
    {{"inactivity", "ping timeout"}, "连接中断，正在重试"},
};

}  // namespace

std::string classifyFailureCategory(std::string_view text) {
  const std::string lower = text::asciiLower(text);
  for (const Row& row : kCategories) {
    if (containsAny(lower, row.words)) return std::string(row.result);
  }
  return "unknown";
}

std::string classifyFailureMessage(std::string_view text) {
  if (text.empty()) return "连接失败";
  const std::string lower = text::asciiLower(text);
  for (const Row& row : kServiceMessages) {
    if (containsAny(lower, row.words)) return std::string(row.result);
  }
  for (const Row& row : kMessagesBeforeAuth) {
    if (containsAny(lower, row.words)) return std::string(row.result);
  }
  if (text.find("AUTH_FAILED") != std::string_view::npos) return std::string(kAuthMessage);
  for (const Row& row : kMessagesFromAuth) {
    if (containsAny(lower, row.words)) return std::string(row.result);
  }
  return "连接失败：" + std::string(text);
}

}  // namespace tavrix::client
