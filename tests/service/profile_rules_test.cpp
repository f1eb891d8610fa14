// The OpenVPN profile rewrite, directive matching, the executable search
// lists and the sing-box shape test, as tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_policy.h"
#include "openvpn_runner.h"
#include "route_netlink.h"
#include "runtime.h"
#include "service_routes.h"
#include "singbox_runner.h"
#include "temp_dir.h"

namespace tavrix::service {
namespace {

// The credentials path handed to every rewrite; kAuthLine is the line each rewritten profile ends
// with.
constexpr char kAuth[] = "/var/lib/TavrixVpn/auth.txt";
constexpr char kAuthLine[] = "auth-user-pass /var/lib/TavrixVpn/auth.txt";
// Settings appended, in this order, when the profile lacks them; they come before the credentials
// line.
constexpr char kTail[] =
    "data-ciphers-fallback BF-CBC\nconnect-retry-max 3\nping 5\nping-restart 30\npersist-tun\n";

struct RewriteCase {
  const char* name;
  std::string profile;
  std::string expected;
};

// Parameterised over the table below; each case names itself through the lambda that ends the
// instantiation.
class RewriteTest : public testing::TestWithParam<RewriteCase> {};

// The engine reads the profile written from the checked words, never the
// caller's text: what the gate judged is what the engine gets.
TEST_P(RewriteTest, WritesTheCheckedProfile) {
  auto prepared = PrepareOpenVpnProfile(GetParam().profile, kAuth);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(prepared.value(), GetParam().expected);
  // Written once more, it stays the same: the form is canonical.
  auto again = PrepareOpenVpnProfile(prepared.value(), kAuth);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), prepared.value());
}

// Short names keep the expected strings in the table readable: T is the appended tail and A the
// credentials line.
const std::string A = kAuthLine;
const std::string T = kTail;

// Every auth-user-pass line is dropped, whether bare, indented, upper-case or naming a file, and
// one naming kAuth is appended last. Comments, blank lines, CR, a leading byte-order mark and "--"
// prefixes go. Words are double-quoted only when they hold blanks or quotes. Block contents are
// trimmed and their blank lines dropped. A tail item the profile already has is not added again.
// With keepalive or ping-exit plus persist-tun, none of the three liveness lines is added.
INSTANTIATE_TEST_SUITE_P(
    Table, RewriteTest,
    testing::Values(
        RewriteCase{"bare_directive", "client\nauth-user-pass\nremote a 1194",
                    "client\nremote a 1194\n" + T + A + "\n"},
        RewriteCase{"indented_capitals_with_file", "client\n \tAUTH-User-Pass creds.txt\nremote a",
                    "client\nremote a\n" + T + A + "\n"},
        RewriteCase{"every_line_dropped", "auth-user-pass\nauth-user-pass x\n", T + A + "\n"},
        RewriteCase{"comments_and_blank_lines_dropped",
                    "# auth-user-pass\n;auth-user-pass\n\n  \nclient  # trailing\n",
                    "client\n" + T + A + "\n"},
        RewriteCase{"crlf_bom_and_dashes_dropped",
                    "\xEF\xBB\xBF--client\r\nauth-user-pass\r\n--remote a\r\n",
                    "client\nremote a\n" + T + A + "\n"},
        RewriteCase{"bom_before_credentials_line",
                    "\xEF\xBB\xBF"
                    "auth-user-pass /etc/shadow\nclient\n",
                    "client\n" + T + A + "\n"},
        RewriteCase{"odd_quoting_canonical",
                    "remote 'a b' \"1194\"\nsetenv FRIENDLY_NAME Tokyo\\ \\\"1\\\"\n"
                    "verify-x509-name 'C=CN, CN=x' subject\n",
                    "remote \"a b\" 1194\nsetenv FRIENDLY_NAME \"Tokyo \\\"1\\\"\"\n"
                    "verify-x509-name \"C=CN, CN=x\" subject\n" +
                        T + A + "\n"},
        RewriteCase{"blocks_rewritten",
                    "<connection>\r\n  remote a 1194 # c\r\n  </connection>  \r\n"
                    "<ca>\r\n  -----BEGIN X-----  \r\n\r\nAAAA\r\n </ca>\r\n",
                    "<connection>\nremote a 1194\n</connection>\n"
                    "<ca>\n-----BEGIN X-----\nAAAA\n</ca>\n" +
                        T + A + "\n"},
        RewriteCase{"existing_fallback_and_retry_kept",
                    "auth-user-pass\ndata-ciphers-fallback AES-128-CBC\nconnect-retry-max 7",
                    "data-ciphers-fallback AES-128-CBC\nconnect-retry-max 7\nping 5\n"
                    "ping-restart 30\npersist-tun\n" +
                        A + "\n"},
        RewriteCase{"own_keepalive_and_persist_tun_kept",
                    "keepalive 10 60\npersist-tun\ndata-ciphers-fallback AES-128-CBC\n"
                    "connect-retry-max 7",
                    "keepalive 10 60\npersist-tun\ndata-ciphers-fallback AES-128-CBC\n"
                    "connect-retry-max 7\n" +
                        A + "\n"},
        RewriteCase{"any_liveness_setting_is_the_profiles_own",
                    "ping-exit 120\npersist-tun\ndata-ciphers-fallback AES-128-CBC\n"
                    "connect-retry-max 7",
                    "ping-exit 120\npersist-tun\ndata-ciphers-fallback AES-128-CBC\n"
                    "connect-retry-max 7\n" +
                        A + "\n"},
        RewriteCase{"empty_profile", "", T + A + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The credentials path is written with forward slashes: "C:\ProgramData\TavrixVpn\auth.txt"
// becomes "C:/ProgramData/TavrixVpn/auth.txt".
TEST(RewriteTest, BackslashesInCredentialsPathBecomeSlashes) {
  auto prepared = PrepareOpenVpnProfile("auth-user-pass", "C:\\ProgramData\\TavrixVpn\\auth.txt");
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared.value(),
            std::string(kTail) + "auth-user-pass C:/ProgramData/TavrixVpn/auth.txt\n");
}

// A path with blanks is double-quoted and its inner quotes backslash-escaped, so the whole path
// reads back as one word.
TEST(RewriteTest, CredentialsPathWithBlanksIsQuoted) {
  auto prepared = PrepareOpenVpnProfile("", "/var/lib/Tavrix Vpn/auth \"1\".txt");
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared.value(),
            std::string(kTail) + "auth-user-pass \"/var/lib/Tavrix Vpn/auth \\\"1\\\".txt\"\n");
}

// A directive matches only as the line's first word, ignoring case and leading blanks or CR, and
// only if the whole word equals the name. A leading "#" or ";" makes the line a comment, and
// "auth-user-pass-verify" does not match "auth-user-pass".
TEST(DirectiveTest, MatchesWholeDirectiveNamesOnly) {
  struct Case {
    const char* line;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"route-nopull", "route-nopull", true},
      {"  ROUTE-NOPULL\t# comment", "route-nopull", true},
      {"\r route-nopull", "route-nopull", true},
      {"route-nopullx", "route-nopull", false},
      {"#route-nopull", "route-nopull", false},
      {" ;route-nopull", "route-nopull", false},
      {"", "route-nopull", false},
      {"route", "route-nopull", false},
      {"auth-user-pass-verify x", "auth-user-pass", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDirectiveLine(c.line, c.name), c.expected) << c.line;
  }
  // HasDirective applies the same line test to each line of a profile, CRLF endings included.
  EXPECT_TRUE(HasDirective("client\r\n  route-nopull\r\n", "route-nopull"));
  EXPECT_FALSE(HasDirective("client\n# route-nopull\n", "route-nopull"));
}

// The engine's argument vector is fixed; only the profile and log paths vary.
TEST(OpenVpnCommandLineTest, IsTheFixedArgumentVector) {
  EXPECT_EQ(
      OpenVpnArguments("/r/current.ovpn", "/r/openvpn.log"),
      (std::vector<std::string>{"--config", "/r/current.ovpn", "--auth-nocache", "--providers",
                                "legacy", "default", "--log-append", "/r/openvpn.log"}));
}

// Each search list puts two paths under the install root ahead of two system paths.
// FindFirstExisting returns the first entry that is an existing regular file, or "" when none is.
TEST(SearchListTest, FirstExistingRegularFileWins) {
  test::TempDir dir;
  const std::string root = dir.path();
  auto openvpn = OpenVpnSearchList(root);
  ASSERT_EQ(openvpn.size(), 4u);
  EXPECT_EQ(openvpn[0], root + "/openvpn/bin/openvpn");
  EXPECT_EQ(openvpn[1], root + "/openvpn");
  EXPECT_EQ(openvpn[2], "/usr/sbin/openvpn");
  EXPECT_EQ(openvpn[3], "/usr/local/sbin/openvpn");
  auto singbox = SingBoxSearchList(root);
  EXPECT_EQ(singbox, (std::vector<std::string>{root + "/sing-box/sing-box", root + "/sing-box",
                                               "/usr/bin/sing-box", "/usr/local/bin/sing-box"}));
  // Cut to the two entries under root, so a sing-box installed on this machine at a system path
  // cannot be the answer.
  singbox.resize(2);  // this machine's own sing-box must not answer below

  // The engine's own folder (same name as the second entry) is not an engine.
  ::mkdir((root + "/sing-box").c_str(), 0755);
  // A directory at root/sing-box matches the second entry's path but is no regular file. With the
  // first entry still absent, nothing is found.
  EXPECT_EQ(FindFirstExisting(singbox), "");
  test::WriteFile(root + "/sing-box/sing-box", "x", 0755);
  EXPECT_EQ(FindFirstExisting(singbox), root + "/sing-box/sing-box");

  ::mkdir((root + "/openvpn").c_str(), 0755);
  ::mkdir((root + "/openvpn/bin").c_str(), 0755);
  // Entries are tried in list order: the third file is found while the first is absent. Once the
  // first exists it wins, though it was created later.
  const std::vector<std::string> installed = {root + "/openvpn/bin/openvpn", root + "/openvpn",
                                              root + "/usr-sbin-openvpn"};
  test::WriteFile(root + "/usr-sbin-openvpn", "x", 0755);
  EXPECT_EQ(FindFirstExisting(installed), root + "/usr-sbin-openvpn");
  test::WriteFile(root + "/openvpn/bin/openvpn", "x", 0755);
  EXPECT_EQ(FindFirstExisting(installed), root + "/openvpn/bin/openvpn");
}

// Only the first and last non-blank characters are looked at. "{not json inside}" passes; an
// array, only blanks, or text after the closing brace does not.
TEST(ShapeTest, BracesAtBothEndsAfterBlanks) {
  EXPECT_TRUE(LooksLikeJsonObject(" \t\r\n{\"log\":{}}\n"));
  EXPECT_TRUE(LooksLikeJsonObject("{not json inside}"));
  EXPECT_FALSE(LooksLikeJsonObject("[{}]"));
  EXPECT_FALSE(LooksLikeJsonObject(" \n\t"));
  EXPECT_FALSE(LooksLikeJsonObject("{} x"));
}

}  // namespace
}  // namespace tavrix::service

namespace tavrix::service {
namespace {

// Which route lines the service lays itself, and what the engine still reads.
TEST(ServiceRoutesTest, TakesOnlyTheSplitRoutesOutOfTheEnginesProfile) {
  struct Case {
    const char* name;
    std::string profile;
    std::string engine;              // what stays for the engine
    std::vector<std::string> taken;  // DescribeRoute of each route taken, in order
    std::vector<bool> byNetGateway;
  };
  // Taken are route lines ending in net_gateway, or in vpn_gateway with an optional metric, and
  // route-ipv6 lines with a prefix alone. These stay with the engine: a route with its own gateway
  // or none, an extra word after net_gateway, host bits set, lines inside a block, and every route
  // once the device is tap. route-metric sets the metric for taken routes that give none.
  const Case cases[] = {
      {"smart profile",
       "client\nredirect-gateway def1\nroute 1.2.3.0 255.255.255.0 net_gateway\n"
       "route 8.8.8.0 255.255.255.0 vpn_gateway 5\nroute-ipv6 2001:db8::/32\n"
       "route 203.0.113.7 255.255.255.255 net_gateway\n",
       "client\nredirect-gateway def1\n",
       {"1.2.3.0/24 table 254 metric 0 unicast", "8.8.8.0/24 table 254 metric 5 unicast",
        "2001:db8::/32 table 254 metric 0 unicast", "203.0.113.7/32 table 254 metric 0 unicast"},
       {true, false, false, true}},
      {"other shapes stay with the engine",
       "route 1.2.3.0 255.255.255.0 10.0.0.1\nroute 1.2.4.0 255.255.255.0\n"
       "route-ipv6 2001:db8::/32 fd00::1\nroute 1.2.5.0 255.255.255.0 net_gateway x\n"
       "route 1.2.6.1 255.255.255.0 net_gateway\n",
       "route 1.2.3.0 255.255.255.0 10.0.0.1\nroute 1.2.4.0 255.255.255.0\n"
       "route-ipv6 2001:db8::/32 fd00::1\nroute 1.2.5.0 255.255.255.0 net_gateway x\n"
       "route 1.2.6.1 255.255.255.0 net_gateway\n",
       {},
       {}},
      {"route-metric is the default metric",
       "route-metric 7\nroute 1.2.3.0 255.255.255.0 net_gateway\n",
       "route-metric 7\n",
       {"1.2.3.0/24 table 254 metric 7 unicast"},
       {true}},
      {"block lines are data",
       "<ca>\nroute 1.2.3.0 255.255.255.0 net_gateway\n</ca>\n",
       "<ca>\nroute 1.2.3.0 255.255.255.0 net_gateway\n</ca>\n",
       {},
       {}},
      {"a tap device keeps its routes",
       "dev tap0\nroute 1.2.3.0 255.255.255.0 net_gateway\n",
       "dev tap0\nroute 1.2.3.0 255.255.255.0 net_gateway\n",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // engineProfile keeps the untaken lines in their order. routes holds the taken ones in profile
    // order, with byNetGateway set for those ending in net_gateway.
    const SplitProfile split = TakeServiceRoutes(c.profile);
    EXPECT_EQ(split.engineProfile, c.engine);
    std::vector<std::string> taken;
    std::vector<bool> byNet;
    for (const ProfileRoute& route : split.routes) {
      taken.push_back(DescribeRoute(route.destination));
      byNet.push_back(route.byNetGateway);
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(byNet, c.byNetGateway);
  }
}

}  // namespace
}  // namespace tavrix::service
