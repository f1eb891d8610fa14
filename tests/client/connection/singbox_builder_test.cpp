// Share links and subscriptions in, sing-box documents and labels out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "connection/share_link.h"
#include "connection/singbox_config_builder.h"
#include "connection/subscription.h"

using namespace tavrix::client;

namespace {

const ConnectivityCheckHosts kHosts{"check-a.test", "check-b.test"};

std::string base64(const std::string& bytes, bool urlSafe = false, bool padded = true) {
  std::string out = encodeBase64(bytes);
  if (urlSafe) {
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  if (!padded) out.erase(out.find_last_not_of('=') + 1);
  return out;
}

std::string outbound(std::string_view line) {
  const auto o = parseShareLink(line, 1);
  return o ? o->dump() : "<rejected>";
}

std::string tags(const std::string& document) {
  if (document.empty()) return "<none>";
  const OrderedJson doc = OrderedJson::parse(document);
  std::string out;
  for (const auto& o : doc["outbounds"]) out += o["tag"].get<std::string>() + " ";
  return out + "final=" + doc["route"]["final"].get<std::string>();
}

const std::string kReality =
    "vless://"
    "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9@edge.test:443?security=reality&sni=www.example.com&fp="
    "chrome"
    "&pbk=PubKey&sid=6ba8&type=tcp&flow=xtls-rprx-vision#HK-reality";
const std::string kHy2 = "hy2://pass@edge.test:8443?obfs=salamander&obfs-password=ob#hy2";
const std::string kTuic = "tuic://uuid-1:secret@edge.test:9443?alpn=h3#tuic";

TEST(ShareLink, ReadsEachLinkIntoItsOutbound) {
  struct Case {
    std::string line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {kReality,
       R"({"type":"vless","tag":"proxy-1","server":"edge.test","server_port":443,)"
       R"("uuid":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","flow":"xtls-rprx-vision","tls":{"enabled":true,)"
       R"("server_name":"www.example.com","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"},)"
       R"("reality":{"enabled":true,"public_key":"PubKey","short_id":"6ba8"}}})"},
      // No security means no TLS at all; "tcp" means no transport.
      {"vless://id@edge.test:80?type=tcp",
       R"({"type":"vless","tag":"proxy-1","server":"edge.test","server_port":80,"uuid":"id"})"},
      {"VLESS://id@EDGE.Test:80",
       R"({"type":"vless","tag":"proxy-1","server":"edge.test","server_port":80,"uuid":"id"})"},
      {"vless://id@edge.test:443?security=TLS", "<rejected>"},
      {"vless://id@edge.test:443?security=xtls", "<rejected>"},
      {"vless://id@edge.test:443?security=reality&pbk=%20", "<rejected>"},
      {"vless://"
       "id@edge.test:443?security=tls&type=ws&path=%2Fws%3Fed%3D2048&host=%20cdn.test%20&allow_"
       "insecure=1",
       R"({"type":"vless","tag":"proxy-1","server":"edge.test","server_port":443,"uuid":"id","tls":{"enabled":true,)"
       R"("server_name":"edge.test","insecure":true},"transport":{"type":"ws","path":"/ws?ed=2048","headers":{"Host":"cdn.test"}}})"},
      {"vless://id@edge.test:443?type=grpc&serviceName=%20svc%20&path=p",
       R"({"type":"vless","tag":"proxy-1","server":"edge.test","server_port":443,"uuid":"id","transport":{"type":"grpc","service_name":"svc"}})"},
      {"vless://id@edge.test:443?type=grpc&path=p",
       R"({"type":"vless","tag":"proxy-1","server":"edge.test","server_port":443,"uuid":"id","transport":{"type":"grpc","service_name":"p"}})"},
      {"vless://id@edge.test:443?type=httpupgrade&host=h.test",
       R"({"type":"vless","tag":"proxy-1","server":"edge.test","server_port":443,"uuid":"id","transport":{"type":"httpupgrade","host":"h.test"}})"},
      {"vless://id@edge.test:443?type=kcp", "<rejected>"},
      {"vless://id@edge.test:443?type=WS", "<rejected>"},
      {"vless://@edge.test:443", "<rejected>"},
      // Ports: none, empty, zero, out of range, not a number.
      {"vless://id@edge.test", "<rejected>"},
      {"vless://id@edge.test:", "<rejected>"},
      {"vless://id@edge.test:0", "<rejected>"},
      {"vless://id@edge.test:70000", "<rejected>"},
      {"vless://id@edge.test:44x", "<rejected>"},
      {"vless://id@:443", "<rejected>"},
      {"vless://id@[2001:db8::1]:443",
       R"({"type":"vless","tag":"proxy-1","server":"2001:db8::1","server_port":443,"uuid":"id"})"},
      {"vless://id@[2001:db8::zz]:443", "<rejected>"},
      {"vless://id@edge test:443", "<rejected>"},
      {"vless://id@edge.test:443?sni=a b", "<rejected>"},
      {"vless:id@edge.test:443", "<rejected>"},
      {"ss://YWVzOnB3@edge.test:8388", "<rejected>"},
      {"not a link", "<rejected>"},
      // Passwords: "+" stays, escapes decode, broken escapes and non-UTF-8 stay as written.
      {"hy2://pa+ss%2Bw%40rd@edge.test:8443",
       R"({"type":"hysteria2","tag":"proxy-1","server":"edge.test","server_port":8443,"password":"pa+ss+w@rd",)"
       R"("tls":{"enabled":true,"server_name":"edge.test","insecure":false}})"},
      {"hysteria2://p%zz@edge.test:8443?insecure=TRUE&allow_insecure=0",
       R"({"type":"hysteria2","tag":"proxy-1","server":"edge.test","server_port":8443,"password":"p%zz",)"
       R"("tls":{"enabled":true,"server_name":"edge.test","insecure":false}})"},
      {"hy2://p%FF@edge.test:8443?insecure=true",
       R"({"type":"hysteria2","tag":"proxy-1","server":"edge.test","server_port":8443,"password":"p%FF",)"
       R"("tls":{"enabled":true,"server_name":"edge.test","insecure":true}})"},
      {"hy2://p@a@edge.test:8443",
       R"({"type":"hysteria2","tag":"proxy-1","server":"edge.test","server_port":8443,"password":"p@a",)"
       R"("tls":{"enabled":true,"server_name":"edge.test","insecure":false}})"},
      {"hy2://@edge.test:8443", "<rejected>"},
      {"hy2://"
       "p@edge.test:8443?upmbps=50&down_mbps=%20200%20&downmbps=7&network=udp&obfs=salamander&obfs_"
       "password=ob",
       R"({"type":"hysteria2","tag":"proxy-1","server":"edge.test","server_port":8443,"password":"p",)"
       R"("tls":{"enabled":true,"server_name":"edge.test","insecure":false},"up_mbps":50,"down_mbps":200,)"
       R"("network":"udp","obfs":{"type":"salamander","password":"ob"}})"},
      {"hy2://p@edge.test:8443?up_mbps=0&down_mbps=fast&obfs=salamander",
       R"({"type":"hysteria2","tag":"proxy-1","server":"edge.test","server_port":8443,"password":"p",)"
       R"("tls":{"enabled":true,"server_name":"edge.test","insecure":false}})"},
      // TUIC: the first colon splits uuid and password and may be neither first nor last.
      {"tuic://"
       "uuid-1:pa:ss@edge.test:9443?congestion_control=bbr&udp_relay_mode=native&heartbeat=10s"
       "&zero_rtt_handshake=1&alpn=h3,%20,h2%20&sni=s.test",
       R"({"type":"tuic","tag":"proxy-1","server":"edge.test","server_port":9443,"uuid":"uuid-1","password":"pa:ss",)"
       R"("congestion_control":"bbr","udp_relay_mode":"native","heartbeat":"10s","zero_rtt_handshake":true,)"
       R"("tls":{"enabled":true,"server_name":"s.test","insecure":false,"alpn":["h3","h2"]}})"},
      {"tuic://uuid-1%3Apw@edge.test:9443",
       R"({"type":"tuic","tag":"proxy-1","server":"edge.test","server_port":9443,"uuid":"uuid-1","password":"pw",)"
       R"("tls":{"enabled":true,"server_name":"edge.test","insecure":false}})"},
      {"tuic://:pw@edge.test:9443", "<rejected>"},
      {"tuic://uuid-1:@edge.test:9443", "<rejected>"},
      {"tuic://uuid-1@edge.test:9443", "<rejected>"},
  };
  for (const Case& c : cases) EXPECT_EQ(outbound(c.line), c.want) << c.line;
}

TEST(Subscription, DecodesBodiesIntoDocuments) {
  const std::string three = kReality + "\n" + kHy2 + "\n" + kTuic + "\n";
  // "~~~???" encodes to "+" and "/" in the standard alphabet, "-" and "_" in the URL-safe one.
  const std::string odd = "hy2://p@edge.test:8443#~~~???";
  ASSERT_NE(base64(odd).find_first_of("+/"), std::string::npos);
  std::string wrapped = base64(three);
  wrapped.insert(20, "\r\n  ").insert(50, "\t");
  std::string escapedPadding;
  for (char c : base64(kHy2)) escapedPadding += c == '=' ? std::string("%3d") : std::string(1, c);
  ASSERT_NE(escapedPadding.find("%3d"), std::string::npos);
  std::string whole = kHy2;  // a multiple of three bytes: its Base64 has no padding
  while (whole.size() % 3 != 0) whole += ' ';

  struct Case {
    std::string name;
    std::string body;
    std::string want;  // outbound tags and route final, "<none>" for ""
  };
  const std::vector<Case> cases = {
      {"one link", base64(kReality), "proxy-1 direct final=proxy-1"},
      {"three links", base64(three), "proxy-1 proxy-2 proxy-3 proxy direct final=proxy"},
      {"no padding", base64(three, false, false),
       "proxy-1 proxy-2 proxy-3 proxy direct final=proxy"},
      {"URL-safe alphabet", base64(odd, true, false), "proxy-1 direct final=proxy-1"},
      {"standard alphabet", base64(odd), "proxy-1 direct final=proxy-1"},
      {"escaped padding", escapedPadding, "proxy-1 direct final=proxy-1"},
      {"white space inside", wrapped, "proxy-1 proxy-2 proxy-3 proxy direct final=proxy"},
      {"CRLF lines and blank lines", base64(kHy2 + "\r\n\r\n  " + kTuic + "  \r\n"),
       "proxy-1 proxy-2 proxy direct final=proxy"},
      {"skipped link keeps indexes dense",
       base64("vless://id@edge.test\n" + kHy2 + "\nss://x@h:1\n" + kTuic),
       "proxy-1 proxy-2 proxy direct final=proxy"},
      {"malformed UTF-8", base64(kHy2 + "\n\xC3\x28"), "<none>"},
      {"overlong UTF-8", base64(kHy2 + "\n\xC0\xAF"), "<none>"},
      {"not Base64", "!!!" + base64(kHy2), "<none>"},
      {"broken length", base64(whole) + "A", "<none>"},
      {"wrong padding", base64(whole) + "AA=", "<none>"},
      {"other escape", "%41" + base64(kHy2), "<none>"},
      {"padding inside", base64(kHy2) + base64(kTuic), "<none>"},
      {"no usable link", base64("ss://x@h:1\nvless://id@edge.test:0\n"), "<none>"},
      {"empty", "", "<none>"},
      {"white space only", " \n\t\u3000", "<none>"},
  };
  const SingBoxConfigBuilder builder(kHosts);
  for (const Case& c : cases) EXPECT_EQ(tags(builder.build(c.body)), c.want) << c.name;
}

TEST(Subscription, DocumentAroundOneLinkIsExact) {
  const std::string doc = SingBoxConfigBuilder(kHosts).build(base64(kTuic));
  EXPECT_EQ(
      doc,
      R"({"log":{"level":"info","timestamp":true},"dns":{"servers":[{"type":"udp","tag":"dns-direct",)"
      R"("server":"223.5.5.5","server_port":53}],"final":"dns-direct","strategy":"prefer_ipv4"},)"
      R"("inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"],"mtu":1500,"auto_route":true,)"
      R"("strict_route":true,"stack":"mixed"}],"outbounds":[{"type":"tuic","tag":"proxy-1","server":"edge.test",)"
      R"("server_port":9443,"uuid":"uuid-1","password":"secret","tls":{"enabled":true,"server_name":"edge.test",)"
      R"("insecure":false,"alpn":["h3"]}},{"type":"direct","tag":"direct"}],"route":{"rules":[{"action":"sniff"},)"
      R"({"protocol":"dns","action":"hijack-dns"},{"domain":["check-a.test","check-b.test"],"action":"route",)"
      R"("outbound":"proxy-1"}],"auto_detect_interface":true,"final":"proxy-1"}})");
}

TEST(Subscription, GroupProbesTheFirstCheckHost) {
  const auto doc =
      OrderedJson::parse(SingBoxConfigBuilder(kHosts).build(base64(kHy2 + "\n" + kTuic)));
  EXPECT_EQ(
      doc["outbounds"][2].dump(),
      R"({"type":"urltest","tag":"proxy","outbounds":["proxy-1","proxy-2"],)"
      R"("url":"https://check-a.test/generate_204","interval":"1m","interrupt_exist_connections":true})");
  EXPECT_EQ(doc["route"]["rules"][2]["outbound"], "proxy");
}

TEST(ProtocolLabel, NamesTheDocumentsProtocol) {
  const SingBoxConfigBuilder builder(kHosts);
  struct Case {
    std::string document;
    std::string want;
  };
  const std::vector<Case> cases = {
      {builder.build(base64(kReality)), "vless_reality"},
      {builder.build(base64("vless://id@edge.test:443?type=ws")), "vless_ws"},
      {builder.build(base64("vless://id@edge.test:443?security=tls&type=grpc")), "vless_grpc"},
      {builder.build(base64("vless://id@edge.test:443?security=tls")), "vless"},
      {builder.build(base64(kHy2)), "hysteria2"},
      {builder.build(base64(kTuic)), "tuic"},
      {builder.build(base64(kReality + "\n" + kTuic)), "auto"},
      {R"({"outbounds":[{"type":"direct"},{"type":"urltest"}]})", "auto"},
      {R"({"outbounds":[{"tag":"x"}]})", "unknown"},
      {R"({"outbounds":[{"type":"vless","tls":{"reality":true},"transport":{"type":"ws"}}]})",
       "vless_ws"},
      {R"({"outbounds":[]})", "unknown"},
      {R"({"outbounds":{}})", "unknown"},
      {R"({"route":{}})", "unknown"},
      {R"([1,2])", "unknown"},
      {"", "unknown"},
      {"not json", "unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SingBoxConfigBuilder::protocolLabel(c.document), c.want) << c.document;
}

}  // namespace
