// What a profile or a sing-box document from a local user may not ask of an
// engine that runs as root.
#include <gtest/gtest.h>

#include "engine_policy.h"

namespace tavrix::service {
namespace {

// A profile shaped like the vendor's: inline CA and tls-crypt, auth-user-pass.
const std::string kVendorProfile =
    "client\r\n"
    "dev tun\r\n"
    "proto udp\r\n"
    "remote 203.0.113.10 1194\r\n"
    "resolv-retry infinite\r\n"
    "nobind\r\n"
    "persist-key\r\n"
    "persist-tun\r\n"
    "remote-cert-tls server\r\n"
    "auth-user-pass\r\n"
    "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305\r\n"
    "script-security 1\r\n"
    "verb 3\r\n"
    "key-direction 1\r\n"
    "<ca>\r\n"
    "-----BEGIN CERTIFICATE-----\r\n"
    "up and down are only words inside a block\r\n"
    "-----END CERTIFICATE-----\r\n"
    "</ca>\r\n"
    "<tls-crypt>\r\n"
    "log /etc/passwd\r\n"
    "</tls-crypt>\r\n"
    "route 10.0.0.0 255.0.0.0 net_gateway\r\n"
    "route-nopull\r\n"
    "<connection>\r\n"
    "remote 203.0.113.11 443 tcp\r\n"
    "</connection>\r\n";

// The vendor-shaped profile has CRLF line ends, inline blocks whose content looks like refused
// directives, net_gateway routes, route-nopull, script-security 1 and a connection block, and all
// of it must pass.
TEST(OpenVpnPolicyTest, VendorShapedProfilePasses) {
  Status s = CheckOpenVpnProfilePolicy(kVendorProfile);
  EXPECT_TRUE(s.ok()) << s.error();
}

// Pairs an offending profile line with the directive name the error must quote.
struct Refused {
  const char* line;
  const char* directive;  // must be named in the error
};

class OpenVpnRefusalTest : public testing::TestWithParam<Refused> {};

TEST_P(OpenVpnRefusalTest, IsRefusedNamingTheDirective) {
  const std::string profile = "client\ndev tun\n" + std::string(GetParam().line) + "\nverb 3\n";
  Status s = CheckOpenVpnProfilePolicy(profile);
  ASSERT_FALSE(s.ok()) << GetParam().line;
  // The directive must appear in double quotes in its normalized name, e.g. "up" for the lines "
  // UP /tmp/x" and "--up /tmp/x".
  EXPECT_NE(s.error().find("\"" + std::string(GetParam().directive) + "\""), std::string::npos)
      << s.error();
  EXPECT_NE(s.error().find("line 3"), std::string::npos) << s.error();
}

// The rows cover script hooks and engine extensions, files written at paths the profile chooses,
// key material read from file paths, and alternative spellings of a directive, including a leading
// dash pair, quotes, an escaped letter, a setenv opt prefix and an inline tag. Test names are
// built from the row index, because the profile lines contain characters gtest does not allow in
// parameter names.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenVpnRefusalTest,
    testing::Values(
        // script hooks
        Refused{"up /tmp/x.sh", "up"}, Refused{"down /tmp/x.sh", "down"},
        Refused{"route-up /tmp/x", "route-up"}, Refused{"route-pre-down /tmp/x", "route-pre-down"},
        Refused{"ipchange /tmp/x", "ipchange"}, Refused{"tls-verify /tmp/x", "tls-verify"},
        Refused{"tls-crypt-v2-verify /tmp/x", "tls-crypt-v2-verify"},
        Refused{"auth-user-pass-verify /tmp/x via-env", "auth-user-pass-verify"},
        Refused{"client-connect /tmp/x", "client-connect"},
        Refused{"client-disconnect /tmp/x", "client-disconnect"},
        Refused{"learn-address /tmp/x", "learn-address"},
        Refused{"client-crresponse /tmp/x", "client-crresponse"},
        Refused{"script-security 2", "script-security"},
        Refused{"script-security 3", "script-security"},
        Refused{"script-security", "script-security"}, Refused{"plugin /x.so", "plugin"},
        Refused{"engine dynamic", "engine"}, Refused{"providers legacy", "providers"},
        Refused{"pkcs11-providers /x.so", "pkcs11-providers"},
        Refused{"iproute /tmp/ip", "iproute"}, Refused{"management 127.0.0.1 7505", "management"},
        Refused{"management-hold", "management-hold"},
        // files written at chosen paths
        Refused{"log /etc/cron.d/x", "log"}, Refused{"log-append /root/x", "log-append"},
        Refused{"writepid /etc/x", "writepid"}, Refused{"status /etc/x 10", "status"},
        Refused{"replay-persist /etc/x", "replay-persist"},
        Refused{"tls-export-cert /etc", "tls-export-cert"}, Refused{"tmp-dir /etc", "tmp-dir"},
        Refused{"genkey secret /etc/x", "genkey"}, Refused{"daemon", "daemon"},
        Refused{"syslog", "syslog"}, Refused{"config /etc/openvpn/other.conf", "config"},
        Refused{"cd /etc", "cd"},
        // key material as a file path
        Refused{"ca /etc/ssl/private/x", "ca"}, Refused{"cert c.crt", "cert"},
        Refused{"key /etc/shadow", "key"}, Refused{"pkcs12 x.p12", "pkcs12"},
        Refused{"dh dh.pem", "dh"}, Refused{"extra-certs x", "extra-certs"},
        Refused{"crl-verify x", "crl-verify"}, Refused{"capath /etc", "capath"},
        Refused{"secret s.key", "secret"}, Refused{"tls-auth ta.key 1", "tls-auth"},
        Refused{"tls-crypt tc.key", "tls-crypt"}, Refused{"tls-crypt-v2 v2.key", "tls-crypt-v2"},
        Refused{"askpass /root/pass", "askpass"},
        Refused{"http-proxy-user-pass /root/creds", "http-proxy-user-pass"},
        Refused{"http-proxy proxy.example 8080 /root/creds basic", "http-proxy"},
        // spellings the engine also accepts
        Refused{"  UP /tmp/x", "up"}, Refused{"--up /tmp/x", "up"}, Refused{"\"up\" /tmp/x", "up"},
        Refused{"'up' /tmp/x", "up"}, Refused{"u\\p /tmp/x", "up"},
        Refused{"setenv opt up /tmp/x", "up"}, Refused{"setenv opt --plugin /x.so", "plugin"},
        Refused{"<up>", "up"}, Refused{"<log>", "log"},
        // credentials in a spelling the service's own line would not replace
        Refused{"\"auth-user-pass\" /etc/shadow", "auth-user-pass"},
        Refused{"--auth-user-pass /etc/shadow", "auth-user-pass"},
        Refused{"setenv opt auth-user-pass /etc/shadow", "auth-user-pass"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// These lines must pass: comment lines, script-security 0 and 1 (2, 3 and a bare value are
// refused), setenv whose value only resembles a directive, auth-user-pass with any file (the
// rewrite replaces that line), http-proxy without a credentials file or with auto, and upx, which
// only starts like up.
TEST(OpenVpnPolicyTest, AllowedLookalikes) {
  for (const char* line :
       {"# up /tmp/x", "; plugin x", "script-security 0", "script-security 1", "setenv FOO up",
        "push-peer-info", "auth-user-pass /any/file", "http-proxy proxy.example 8080",
        "http-proxy proxy.example 8080 auto", "keepalive 10 60", "cipher AES-256-GCM", "upx 1"}) {
    // Each lookalike is checked on its own after a single client line.
    Status s = CheckOpenVpnProfilePolicy(std::string("client\n") + line + "\n");
    EXPECT_TRUE(s.ok()) << line << ": " << s.error();
  }
}

TEST(OpenVpnPolicyTest, DirectivesInsideConnectionBlocksAreChecked) {
  // A connection block is no place to hide a directive: up inside it is refused just as at top
  // level.
  Status s =
      CheckOpenVpnProfilePolicy("client\n<connection>\nremote a\nup /tmp/x\n</connection>\n");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("\"up\""), std::string::npos);
  // An inline block's content is data until its closing tag, and no longer.
  s = CheckOpenVpnProfilePolicy("<ca>\ndown x\n  </ca>\ndown /tmp/x\n");
  ASSERT_FALSE(s.ok());
  // Only the line after the block is reported, which shows the content inside the block was not.
  EXPECT_NE(s.error().find("line 4"), std::string::npos) << s.error();
}

// What the client application builds: log, dns, a tun inbound, vless /
// hysteria2 / tuic / urltest / direct outbounds, route rules and rule sets
// fetched from the network.
const char kClientDocument[] = R"({
  "log": {"level": "info", "timestamp": true},
  "dns": {"servers": [{"tag": "remote", "address": "https://1.1.1.1/dns-query", "detour": "proxy"},
                      {"tag": "local", "address": "223.5.5.5", "detour": "direct"}],
          "rules": [{"outbound": "any", "server": "local"}], "final": "remote"},
  "inbounds": [{"type": "tun", "tag": "tun-in", "interface_name": "tavrix0",
                "address": ["172.19.0.1/30"], "auto_route": true, "strict_route": true,
                "stack": "system", "sniff": true}],
  "outbounds": [
    {"type": "vless", "tag": "v1", "server": "203.0.113.1", "server_port": 443,
     "uuid": "bf000d23-0752-40b4-affe-68f7707a9661", "flow": "xtls-rprx-vision",
     "tls": {"enabled": true, "server_name": "example.com",
             "utls": {"enabled": true, "fingerprint": "chrome"},
             "reality": {"enabled": true, "public_key": "abc", "short_id": "01"}},
     "transport": {"type": "ws", "path": "/ws"}},
    {"type": "hysteria2", "tag": "h1", "server": "203.0.113.2", "server_port": 8443,
     "password": "p", "tls": {"enabled": true, "server_name": "h.example", "alpn": ["h3"]}},
    {"type": "tuic", "tag": "t1", "server": "203.0.113.3", "server_port": 8443,
     "uuid": "bf000d23-0752-40b4-affe-68f7707a9661", "password": "p",
     "tls": {"enabled": true, "insecure": false}},
    {"type": "urltest", "tag": "proxy", "outbounds": ["v1", "h1", "t1"]},
    {"type": "direct", "tag": "direct"}],
  "route": {"rules": [{"ip_is_private": true, "outbound": "direct"},
                      {"rule_set": ["geoip-cn"], "outbound": "direct"}],
            "rule_set": [{"type": "remote", "tag": "geoip-cn", "format": "binary",
                          "url": "https://example.com/geoip-cn.srs", "download_detour": "proxy"}],
            "final": "proxy", "auto_detect_interface": true}
})";

// The document the client builds must pass in full: a tun inbound, the listed outbound types, and
// a remote rule set fetched by URL through the proxy.
TEST(SingBoxPolicyTest, ClientDocumentPasses) {
  Status s = CheckSingBoxConfigPolicy(kClientDocument);
  EXPECT_TRUE(s.ok()) << s.error();
}

// The field is given as the error names it: keys joined by dots and list positions in brackets.
struct RefusedField {
  const char* document;
  const char* field;  // must be named in the error
};

class SingBoxRefusalTest : public testing::TestWithParam<RefusedField> {};

// The error must quote the path of the refused field.
TEST_P(SingBoxRefusalTest, IsRefusedNamingTheField) {
  Status s = CheckSingBoxConfigPolicy(GetParam().document);
  ASSERT_FALSE(s.ok()) << GetParam().document;
  EXPECT_NE(s.error().find("\"" + std::string(GetParam().field) + "\""), std::string::npos)
      << s.error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SingBoxRefusalTest,
    testing::Values(
        RefusedField{R"({"log": {"output": "/etc/cron.d/x"}})", "log.output"},
        RefusedField{R"({"Log": {"OUTPUT": "/etc/x"}})", "Log.OUTPUT"},
        RefusedField{R"({"experimental": {"cache_file": {"enabled": true, "path": "/etc/x"}}})",
                     "experimental.cache_file"},
        RefusedField{R"({"experimental": {"clash_api": {"external_controller": "0.0.0.0:9090"}}})",
                     "experimental.clash_api"},
        RefusedField{R"({"experimental": {"v2ray_api": {"listen": "0.0.0.0:1"}}})",
                     "experimental.v2ray_api"},
        RefusedField{R"({"outbounds": [{"type": "direct"}, {"type": "tor", "tag": "t"}]})",
                     "outbounds[1].type"},
        RefusedField{R"({"outbounds": [{"type": "vless", "tls": {"certificate_path": "/etc/x"}}]})",
                     "outbounds[0].tls.certificate_path"},
        RefusedField{R"({"outbounds": [{"type": "vless", "tls": {"key_path": "/etc/x"}}]})",
                     "outbounds[0].tls.key_path"},
        RefusedField{R"({"outbounds": [{"type": "vless", "tls": {"ech": {"config_path": "/x"}}}]})",
                     "outbounds[0].tls.ech.config_path"},
        RefusedField{R"({"certificate": {"certificate_directory_path": ["/etc"]}})",
                     "certificate.certificate_directory_path"},
        RefusedField{R"({"outbounds": [{"type": "ssh", "private_key_path": "/root/.ssh/id"}]})",
                     "outbounds[0].private_key_path"},
        RefusedField{
            R"({"route": {"rule_set": [{"type": "local", "tag": "x", "path": "/etc/x"}]}})",
            "route.rule_set[0].type"},
        RefusedField{R"({"route": {"rule_set": [{"tag": "x", "path": "/etc/x"}]}})",
                     "route.rule_set[0].path"},
        RefusedField{R"({"inbounds": [{"type": "tun"}, {"type": "mixed", "listen": "0.0.0.0"}]})",
                     "inbounds[1].type"},
        RefusedField{R"({"inbounds": [{"type": "TUN"}]})", "inbounds[0].type"},
        RefusedField{R"({"services": [{"type": "resolved"}]})", "services"},
        RefusedField{R"({"endpoints": [{"type": "wireguard"}]})", "endpoints"},
        // the engine's decoder folds letters that look different
        RefusedField{"{\"\xC5\xBF"
                     "ervices\": [{\"type\": \"ssm-api\"}]}",
                     "\xC5\xBF"
                     "ervices"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SingBoxPolicyTest, TextThatIsNoJsonObjectIsRefused) {
  // Malformed text and a JSON array get the same message; [] parses but is not an object.
  for (const char* text : {"{not json}", "[]", "{\"a\": }"}) {
    Status s = CheckSingBoxConfigPolicy(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_EQ(s.error(), "sing-box configuration is not valid JSON.");
  }
  // Comments are part of the engine's dialect and do not hide anything.
  Status s = CheckSingBoxConfigPolicy("{ // note\n \"log\": {\"output\": \"/x\"} }");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("log.output"), std::string::npos);
}

TEST(SingBoxPolicyTest, EmptyOrHarmlessValuesPass) {
  // Empty values pass: an empty log output, empty services, endpoints and inbounds lists, and an
  // empty experimental object.
  for (const char* text : {R"({"log": {"output": ""}})", R"({"services": [], "endpoints": []})",
                           R"({"experimental": {}})", R"({"inbounds": []})"}) {
    Status s = CheckSingBoxConfigPolicy(text);
    EXPECT_TRUE(s.ok()) << text << ": " << s.error();
  }
}

}  // namespace
}  // namespace tavrix::service
