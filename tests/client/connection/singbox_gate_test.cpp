// Every document the builder emits must pass the VPN service's sing-box gate,
// which allows only the shapes the builder produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/singbox_config_builder.h"
#include "connection/subscription.h"
#include "engine_policy.h"

using namespace tavrix::client;

namespace {

TEST(SingBoxGate, AcceptsEveryShapeTheBuilderEmits) {
  const std::vector<std::string> links = {
      "vless://"
      "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9@edge.test:443?security=reality&sni=www.example.com&fp="
      "chrome"
      "&pbk=PubKey&sid=6ba8&type=tcp&flow=xtls-rprx-vision#HK",
      "vless://id@edge.test:443?security=reality&pbk=K",
      "vless://id@edge.test:80",
      "vless://id@edge.test:443?security=tls&type=ws&path=%2Fws&host=cdn.test&allow_insecure=1",
      "vless://id@edge.test:443?security=tls&type=ws",
      "vless://id@edge.test:443?type=grpc&serviceName=svc",
      "vless://id@edge.test:443?type=grpc",
      "vless://id@edge.test:443?type=httpupgrade&host=h.test&path=%2Fu",
      "vless://id@[2001:db8::1]:443",
      "vless://id@xn--fiqs8s.test:443?sni=%E4%B8%AD%E5%9B%BD.test",
      "hy2://"
      "pa+ss@edge.test:8443?obfs=salamander&obfs-password=ob&up_mbps=50&down_mbps=9999999999&"
      "network=udp",
      "hysteria2://p@edge.test:8443?insecure=1",
      "tuic://"
      "uuid-1:pa:ss@edge.test:9443?congestion_control=bbr&udp_relay_mode=native&heartbeat=10s"
      "&zero_rtt_handshake=1&alpn=h3,h2&network=tcp",
      "tuic://uuid-1:pw@edge.test:9443?alpn=%2C",
  };
  const SingBoxConfigBuilder builder(ConnectivityCheckHosts::fromSettings());
  std::string all;
  for (const std::string& link : links) {
    const std::string document = builder.build(encodeBase64(link));
    ASSERT_FALSE(document.empty()) << link;
    const auto status = tavrix::service::CheckSingBoxConfigPolicy(document);
    EXPECT_TRUE(status.ok()) << link << ": " << status.error();
    all += link + "\n";
  }
  const auto status = tavrix::service::CheckSingBoxConfigPolicy(builder.build(encodeBase64(all)));
  EXPECT_TRUE(status.ok()) << status.error();
}

}  // namespace
