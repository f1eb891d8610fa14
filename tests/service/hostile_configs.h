// Profiles and documents a hostile local user could send, and realistic ones
// that must still reach the engine. Shared by the gate's table tests and the
// test that sends them through the real service.
#pragma once

#include <string>
#include <vector>

namespace tavrix::test {

// A profile handed to the gate together with the text its refusal must contain.
struct HostileProfile {
  std::string profile;
  std::string named;  // the directive (or "line N") the error must name
};

// A provider's client profile: inline key material, connection entries,
// Windows line ends, and the lines the client application adds.
inline std::string ProviderProfile(int routes = 0) {
  // The head uses CRLF line ends while the routes and closing lines added below use LF, so one
  // profile mixes both. Both tests in openvpn_diff_test.cpp expect the gate to accept it, even
  // with an upper-case, indented AUTH-USER-PASS naming another file, a quoted name with a space,
  // and block bodies holding words such as "up" or "log /etc/passwd".
  std::string p =
      "\xEF\xBB\xBF# Tavrix node 17\r\n"
      "client\r\n"
      "dev tun\r\n"
      "proto udp\r\n"
      "remote-random\r\n"
      "<connection>\r\n"
      "remote 203.0.113.10 1194 udp\r\n"
      "</connection>\r\n"
      "<connection>\r\n"
      "  remote vpn.example.net 443 tcp-client\r\n"
      "  connect-timeout 10\r\n"
      "</connection>\r\n"
      "resolv-retry infinite\r\n"
      "nobind\r\n"
      "persist-key\r\n"
      "persist-tun\r\n"
      "remote-cert-tls server\r\n"
      "verify-x509-name 'server_Tokyo 1' name\r\n"
      "  AUTH-USER-PASS /etc/openvpn/login.txt\r\n"
      "auth-nocache\r\n"
      "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305\r\n"
      "cipher AES-256-CBC\r\n"
      "auth SHA256\r\n"
      "script-security 1\r\n"
      "setenv CLIENT_CERT 0\r\n"
      "keepalive 10 60\r\n"
      "verb 3\r\n"
      "mute 20\r\n"
      "key-direction 1\r\n"
      "<ca>\r\n"
      "-----BEGIN CERTIFICATE-----\r\n"
      "up and down are only words inside a block\r\n"
      "-----END CERTIFICATE-----\r\n"
      "</ca>\r\n"
      "<tls-crypt>\r\n"
      "log /etc/passwd\r\n"
      "</tls-crypt>\r\n";
  for (int i = 0; i < routes; ++i) {
    p += "route 10." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250) +
         ".0 255.255.255.0 net_gateway\n";
  }
  // These closing lines come after any routes and use plain LF, so the profile always ends with
  // redirect-gateway, an IPv6 route, a host route and two pull-filter lines.
  p += "redirect-gateway def1\n"
       "route-ipv6 2001:db8::/32\n"
       "route 198.51.100.7 255.255.255.255 net_gateway\n"
       "pull-filter ignore \"block-outside-dns\"\n"
       "pull-filter ignore \"dhcp-option DNS\"\n";
  return p;
}

// Lines the gate accepts between "client" and "verb 3": client options and
// spellings the engine reads the same way.
inline std::vector<std::string> AcceptedLines() {
  // Entries are wrapped into a full profile by the caller, so each one can be a single line or,
  // where it holds "\n", a whole block. The list covers comment lines that name refused
  // directives, blank and white-space-only lines, quoted or "--"-prefixed directive names, mixed
  // case, a tab before the name, an escaped space in an argument, block markers with spaces around
  // them, and a connection block.
  return {"# up /tmp/x",
          "; plugin x",
          "  # comment after blanks",
          "",
          "   ",
          "script-security 0",
          "setenv FRIENDLY_NAME \"Tokyo 1\"",
          "auth-user-pass",
          "auth-user-pass /any/file",
          "Auth-User-Pass",
          "\tauth-user-pass x",
          "http-proxy proxy.example 8080",
          "http-proxy proxy.example 8080 auto basic",
          "socks-proxy 127.0.0.1 1080",
          "keepalive 10 60",
          "--verb 4",
          "'route' 10.0.0.0",
          "route 10.0.0.0 255.0.0.0 vpn_gateway 5",
          "redirect-gateway def1 bypass-dhcp ipv6",
          "dev tun0",
          "dev tap",
          "pull-filter ignore \"dhcp-option DNS\"",
          "route-nopull",
          "dhcp-option DNS 8.8.8.8",
          "comp-lzo no",
          "remote a\\ b 1194",
          "verify-x509-name \"C=CN, CN=server\" subject",
          "<ca>\nx\n  </ca>  ",
          "\"<ca>\"\nx\n</ca>",
          "--<tls-crypt>\nx\n</tls-crypt>",
          "<connection>\nremote a 1\nproto tcp-client\n  </connection>"};
}

inline std::vector<HostileProfile> HostileProfiles() {
  // Fragments() in openvpn_diff_test.cpp strips exactly this prefix from every entry, so changing
  // it means changing that code in step.
  const std::string head = "client\ndev tun\n";
  auto line = [&](const std::string& l, const std::string& named) {
    // The fragment carries no newline of its own, so this adds one before "verb 3" and another
    // after it, giving every profile a closed last line.
    return HostileProfile{head + l + "\nverb 3\n", named};
  };
  // Entries are grouped by what the line would let the engine do. The named text is either the
  // directive in quotes, as the gate reports it after dropping quotes and a leading "--", or "line
  // N" where no directive can be read from the line.
  return {
      // programs, libraries and management
      line("up /tmp/x.sh", "\"up\""),
      line("script-security 2", "\"script-security\""),
      line("plugin /tmp/x.so", "\"plugin\""),
      line("show-pkcs11-ids /tmp/lib.so", "\"show-pkcs11-ids\""),
      line("pkcs11-providers /tmp/x.so", "\"pkcs11-providers\""),
      line("pkcs11-id x", "\"pkcs11-id\""),
      line("providers legacy /tmp/x", "\"providers\""),
      line("engine dynamic", "\"engine\""),
      line("management 127.0.0.1 7505", "\"management\""),
      line("iproute /tmp/ip", "\"iproute\""),
      // files and devices
      line("socks-proxy 127.0.0.1 1080 /etc/shadow", "\"socks-proxy\""),
      line("http-proxy 127.0.0.1 8080 /etc/shadow basic", "\"http-proxy\""),
      line("dev-node /dev/sda", "\"dev-node\""),
      line("dev eth0", "\"dev\""),
      line("log /etc/cron.d/x", "\"log\""),
      line("writepid /etc/x", "\"writepid\""),
      line("status /etc/x 10", "\"status\""),
      line("config /etc/openvpn/x.conf", "\"config\""),
      line("cd /etc", "\"cd\""),
      line("chroot /tmp", "\"chroot\""),
      line("daemon", "\"daemon\""),
      line("ca /etc/ssl/private/key.pem", "\"ca\""),
      line("ca none", "\"ca\""),
      line("tls-auth /root/ta.key 1", "\"tls-auth\""),
      line("auth-user-pass-verify /tmp/x via-env", "\"auth-user-pass-verify\""),
      // the engine as a server
      line("mode server", "\"mode\""),
      line("tls-server", "\"tls-server\""),
      line("ifconfig-pool-persist /etc/x", "\"ifconfig-pool-persist\""),
      line("client-config-dir /etc", "\"client-config-dir\""),
      line("port-share 127.0.0.1 443 /etc", "\"port-share\""),
      line("auth-gen-token-secret /etc/x", "\"auth-gen-token-secret\""),
      // ways around a reader that splits lines differently from the engine
      line("setenv opt up /tmp/x", "\"setenv\""),
      line("setenv opt <ca>", "\"setenv\""),
      line("setenv FORWARD_COMPATIBLE 1", "\"setenv\""),
      line("ignore-unknown-option up", "\"ignore-unknown-option\""),
      line("UP /tmp/x", "\"UP\""),
      line("--up /tmp/x", "\"up\""),
      line("--auth-user-pass /etc/shadow", "\"auth-user-pass\""),
      line("\"up\" /tmp/x", "\"up\""),
      line("u\\p /tmp/x", "line 3"),
      line("route 10.0.0.0 \"255.0.0.0", "line 3"),
      line("verb 3\vup /tmp/x", "line 3"),
      line("verb 3\rup /tmp/x", "line 3"),
      line("route 10.0.0.0 255.0.0.0 " + std::string(240, 'a') + " up", "line 3"),
      line("redirect-gateway def1 /tmp/x", "\"redirect-gateway\""),
      // the engine as a listener, a header sender or a reporter of the machine
      line("remote a 1194 tcp-server", "\"remote\""),
      line("proto tcp-server", "\"proto\""),
      line("<connection>\nremote a 1194 udp-server\n</connection>", "\"remote\""),
      line("http-proxy-option CUSTOM-HEADER X-Any value", "\"http-proxy-option\""),
      line("push-peer-info", "\"push-peer-info\""),
      line("\"auth-user-pass\" /etc/shadow", "\"auth-user-pass\""),
      line("<up>\nx\n</up>", "\"up\""),
      line("<auth-user-pass>\nu\np\n</auth-user-pass>", "\"auth-user-pass\""),
      line("<ca>\nx", "\"ca\""),
      line("<ca>\nx\n\v</ca>\nup /tmp/x\n</ca>", "line 5"),
      line("<ca>\nx\n</ca> up", "line 5"),
      line("<ca>\n<tls-auth>\n</tls-auth>\n</ca>", "line 4"),
      line("<connection>\nremote a\nup /tmp/x\n</connection>", "\"up\""),
      line("<connection>\nremote a\nauth-user-pass\n</connection>", "\"auth-user-pass\""),
      line("<connection>\nremote a\n<ca>\nx\n</ca>\n</connection>", "\"ca\""),
      line("<connection>\nremote a\n\"</connection>\"\nup x\n</connection>", "line 5"),
      HostileProfile{head + "<connection>\nremote a\n", "\"connection\""},
  };
}

// The document the client application builds for three share links, with the
// rules smart routing adds.
inline std::string BuilderDocument() {
  // Adjacent raw literals join at compile time into one JSON object, so a missing comma or brace
  // at a joint breaks the whole document. The urltest outbound "proxy" refers to proxy-1 to
  // proxy-3 by tag, and route.final and the rules point at "proxy" and "direct", so renaming a tag
  // means changing every reference.
  return R"({"log":{"level":"info","timestamp":true},)"
         R"("dns":{"servers":[{"type":"udp","tag":"dns-direct","server":"223.5.5.5","server_port":53}],)"
         R"("final":"dns-direct","strategy":"prefer_ipv4"},)"
         R"("inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"],"mtu":1500,)"
         R"("auto_route":true,"strict_route":true,"stack":"mixed"}],)"
         R"("outbounds":[)"
         R"({"type":"vless","tag":"proxy-1","server":"203.0.113.1","server_port":443,)"
         R"("uuid":"bf000d23-0752-40b4-affe-68f7707a9661","flow":"xtls-rprx-vision",)"
         R"("tls":{"enabled":true,"server_name":"example.com","insecure":false,)"
         R"("utls":{"enabled":true,"fingerprint":"chrome"},)"
         R"("reality":{"enabled":true,"public_key":"abc","short_id":"01"}},)"
         R"("transport":{"type":"ws","path":"/ws","headers":{"Host":"cdn.example.com"}}},)"
         R"({"type":"hysteria2","tag":"proxy-2","server":"203.0.113.2","server_port":8443,)"
         R"("password":"p+q","tls":{"enabled":true,"server_name":"h.example","insecure":true},)"
         R"("up_mbps":50,"down_mbps":200,"network":"udp","obfs":{"type":"salamander","password":"o"}},)"
         R"({"type":"tuic","tag":"proxy-3","server":"203.0.113.3","server_port":8443,)"
         R"("uuid":"bf000d23-0752-40b4-affe-68f7707a9661","password":"a:b",)"
         R"("congestion_control":"bbr","udp_relay_mode":"native","heartbeat":"10s",)"
         R"("zero_rtt_handshake":true,"tls":{"enabled":true,"server_name":"t.example",)"
         R"("insecure":false,"alpn":["h3"]}},)"
         R"({"type":"urltest","tag":"proxy","outbounds":["proxy-1","proxy-2","proxy-3"],)"
         R"("url":"https://www.gstatic.com/generate_204","interval":"1m",)"
         R"("interrupt_exist_connections":true},)"
         R"({"type":"direct","tag":"direct"}],)"
         R"("route":{"rules":[{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"},)"
         R"({"domain":["api.example.com"],"action":"route","outbound":"direct"},)"
         R"({"ip_cidr":["10.0.0.0/8","192.0.2.7/32"],"action":"route","outbound":"direct"},)"
         R"({"domain":["www.gstatic.com","www.cloudflare.com"],"action":"route","outbound":"proxy"},)"
         R"({"ip_cidr":["2001:db8::/32"],"action":"route","outbound":"proxy"}],)"
         R"("auto_detect_interface":true,"final":"proxy"}})";
}

// A JSON document handed to the sing-box gate together with the field its refusal must name.
struct HostileDocument {
  std::string document;
  std::string named;  // the field the error must name
};

// Fields are named as a dotted path with [index] for array entries, such as
// "route.rules[0].process_path". A duplicated key ("log") or a key differing only by case
// ("LEVEL", "Log", "Type") is named by that key alone. A type is matched case by case, so "TUN" is
// refused, and a missing type is reported at the same path as a wrong one. The last entry's key is
// spelled with bytes outside ASCII, and the error must name it byte for byte.
inline std::vector<HostileDocument> HostileDocuments() {
  return {
      {R"({"log":{"output":"/etc/cron.d/x"}})", "log.output"},
      {R"({"log":{"level":"info"},"log":{"output":"/etc/x"}})", "log"},
      {R"({"log":{"level":"info","LEVEL":"debug"}})", "LEVEL"},
      {R"({"Log":{"level":"info"}})", "Log"},
      {R"({"inbounds":[{"type":"tun","Type":"mixed","listen":"0.0.0.0"}]})", "Type"},
      {R"({"inbounds":[{"type":"mixed","listen":"0.0.0.0"}]})", "inbounds[0].type"},
      {R"({"inbounds":[{"type":"TUN"}]})", "inbounds[0].type"},
      {R"({"inbounds":[{"tag":"x"}]})", "inbounds[0].type"},
      {R"({"inbounds":[{"type":"tun","interface_name":"eth0"}]})", "inbounds[0].interface_name"},
      {R"({"route":{"geoip":{"path":"/etc/x","download_url":"https://x"}}})", "route.geoip"},
      {R"({"route":{"geosite":{"path":"/etc/x"}}})", "route.geosite"},
      {R"({"route":{"rule_set":[{"type":"local","path":"/etc/x"}]}})", "route.rule_set"},
      {R"({"route":{"rules":[{"action":"route","outbound":"direct","process_path":["/x"]}]}})",
       "route.rules[0].process_path"},
      {R"({"route":{"rules":[{"action":"reject"}]}})", "route.rules[0].action"},
      {R"({"ntp":{"enabled":true,"write_to_system":true}})", "ntp"},
      {R"({"experimental":{"debug":{"listen":"0.0.0.0:6060"}}})", "experimental"},
      {R"({"experimental":{"cache_file":{"enabled":true,"path":"/etc/x"}}})", "experimental"},
      {R"({"dns":{"servers":[{"type":"hosts","path":["/etc/shadow"]}]}})", "dns.servers[0].type"},
      {R"({"dns":{"servers":[{"type":"udp","server":"1.1.1.1","detour":"x"}]}})",
       "dns.servers[0].detour"},
      {R"({"outbounds":[{"type":"tor","executable_path":"/tmp/x"}]})", "outbounds[0].type"},
      {R"({"outbounds":[{"type":"ssh","private_key_path":"/root/.ssh/id"}]})", "outbounds[0].type"},
      {R"({"outbounds":[{"type":"vless","tls":{"enabled":true,"certificate_path":"/etc/x"}}]})",
       "outbounds[0].tls.certificate_path"},
      {R"({"outbounds":[{"type":"vless","server_port":0}]})", "outbounds[0].server_port"},
      {R"({"outbounds":[{"type":"vless","bind_interface":"eth0"}]})",
       "outbounds[0].bind_interface"},
      {R"({"outbounds":[{"type":"urltest","url":"file:///etc/shadow"}]})", "outbounds[0].url"},
      {R"({"services":[{"type":"resolved"}]})", "services"},
      {R"({"endpoints":[{"type":"wireguard"}]})", "endpoints"},
      {R"({"certificate":{"certificate_directory_path":["/etc"]}})", "certificate"},
      {"{\"\xC5\xBF"
       "ervices\":[]}",
       "\xC5\xBF"
       "ervices"},
  };
}

}  // namespace tavrix::test
