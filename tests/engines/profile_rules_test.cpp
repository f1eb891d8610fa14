// The OpenVPN profile rewrite, directive matching, the executable search
// lists and the sing-box shape test, as tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_runners.h"
#include "temp_dir.h"

namespace tavrix::service {
namespace {

// Credentials path given to the rewrite in these cases.
constexpr char kAuth[] = "/var/lib/TavrixVpn/auth.txt";
// The line the rewrite writes in place of each auth-user-pass line, with the path quoted.
constexpr char kAuthLine[] = "auth-user-pass \"/var/lib/TavrixVpn/auth.txt\"";
// Appended after the profile when it has neither directive; the existing_fallback_and_retry_kept
// case shows it is left out when they are present.
constexpr char kTail[] = "data-ciphers-fallback BF-CBC\nconnect-retry-max 3\n";

struct RewriteCase {
  const char* name;
  std::string profile;
  std::string expected;
};

class RewriteTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, ProducesExpectedProfile) {
  EXPECT_EQ(RewriteOpenVpnProfile(GetParam().profile, kAuth), GetParam().expected);
}

const std::string A = kAuthLine;

// Every output ends with a newline. When the input already ended with one, an empty line follows:
// "client\r\nauth-user-pass\r\nremote a\r\n" becomes "client\n", the auth line, "remote a\n", then
// "\n" before the tail. Commented or longer directives are left alone, and the auth line is
// appended after them.
INSTANTIATE_TEST_SUITE_P(
    Table, RewriteTest,
    testing::Values(
        RewriteCase{"bare_directive", "client\nauth-user-pass\nremote a 1194",
                    "client\n" + A + "\nremote a 1194\n" + kTail},
        RewriteCase{"indented_capitals_with_file", "client\n \tAUTH-User-Pass creds.txt\nremote a",
                    "client\n" + A + "\nremote a\n" + kTail},
        RewriteCase{"every_line_replaced", "auth-user-pass\nauth-user-pass x\n",
                    A + "\n" + A + "\n\n" + kTail},
        RewriteCase{"commented_line_kept_and_appended", "# auth-user-pass\n;auth-user-pass\nclient",
                    "# auth-user-pass\n;auth-user-pass\nclient\n" + A + "\n" + kTail},
        RewriteCase{"longer_directive_not_taken", "auth-user-pass-verify s via-env\n",
                    "auth-user-pass-verify s via-env\n\n" + A + "\n" + kTail},
        RewriteCase{"crlf_becomes_lf", "client\r\nauth-user-pass\r\nremote a\r\n",
                    "client\n" + A + "\nremote a\n\n" + kTail},
        RewriteCase{"existing_fallback_and_retry_kept",
                    "auth-user-pass\ndata-ciphers-fallback AES-128-CBC\nConnect-Retry-Max 7",
                    A + "\ndata-ciphers-fallback AES-128-CBC\nConnect-Retry-Max 7\n"},
        RewriteCase{"empty_profile", "", "\n" + A + "\n" + kTail}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RewriteTest, BackslashesInCredentialsPathBecomeSlashes) {
  // Windows-style separators in the credentials path are turned into forward slashes inside the
  // quotes.
  EXPECT_EQ(RewriteOpenVpnProfile("auth-user-pass", "C:\\ProgramData\\TavrixVpn\\auth.txt"),
            "auth-user-pass \"C:/ProgramData/TavrixVpn/auth.txt\"\n" + std::string(kTail));
}

// Names match case-insensitively after leading blanks, including a carriage return, and a trailing
// comment is allowed. A leading # or ; after blanks, a longer name or a shorter line do not match.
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
  // HasDirective applies the same rule to each line of a whole profile, ignoring CRLF ends.
  EXPECT_TRUE(HasDirective("client\r\n  route-nopull\r\n", "route-nopull"));
  EXPECT_FALSE(HasDirective("client\n# route-nopull\n", "route-nopull"));
}

TEST(OpenVpnCommandLineTest, IsTheFixedArgumentVector) {
  // The arguments are fixed in this order, and each path is its own element, so spaces in a path
  // are never split.
  EXPECT_EQ(
      OpenVpnArguments("/r/current.ovpn", "/r/openvpn.log"),
      (std::vector<std::string>{"--config", "/r/current.ovpn", "--auth-nocache", "--providers",
                                "legacy", "default", "--log-append", "/r/openvpn.log"}));
}

TEST(SearchListTest, FirstExistingRegularFileWins) {
  test::TempDir dir;
  const std::string root = dir.path();
  auto openvpn = OpenVpnSearchList(root);
  // Bundled locations under the root come first, then two system paths for OpenVPN; sing-box is
  // searched only under the root.
  ASSERT_EQ(openvpn.size(), 4u);
  EXPECT_EQ(openvpn[0], root + "/openvpn/bin/openvpn");
  EXPECT_EQ(openvpn[1], root + "/openvpn");
  EXPECT_EQ(openvpn[2], "/usr/sbin/openvpn");
  EXPECT_EQ(openvpn[3], "/usr/local/sbin/openvpn");
  auto singbox = SingBoxSearchList(root);
  EXPECT_EQ(singbox, (std::vector<std::string>{root + "/sing-box/sing-box", root + "/sing-box"}));

  // The engine's own folder (same name as the second entry) is not an engine.
  ::mkdir((root + "/sing-box").c_str(), 0755);
  // A directory at a listed path does not count, so with no regular file present the result is
  // empty.
  EXPECT_EQ(FindFirstExisting(singbox), "");
  test::WriteFile(root + "/sing-box/sing-box", "x", 0755);
  EXPECT_EQ(FindFirstExisting(singbox), root + "/sing-box/sing-box");

  ::mkdir((root + "/openvpn").c_str(), 0755);
  ::mkdir((root + "/openvpn/bin").c_str(), 0755);
  const std::vector<std::string> installed = {root + "/openvpn/bin/openvpn", root + "/openvpn",
                                              root + "/usr-sbin-openvpn"};
  test::WriteFile(root + "/usr-sbin-openvpn", "x", 0755);
  // Only the third entry exists yet, so it wins.
  EXPECT_EQ(FindFirstExisting(installed), root + "/usr-sbin-openvpn");
  test::WriteFile(root + "/openvpn/bin/openvpn", "x", 0755);
  // Once an earlier entry exists it takes precedence, whatever else is present.
  EXPECT_EQ(FindFirstExisting(installed), root + "/openvpn/bin/openvpn");
}

// Only the first and last non-blank characters are checked; the content is not parsed, so "{not
// json inside}" passes while trailing text or blank input fails.
TEST(ShapeTest, BracesAtBothEndsAfterBlanks) {
  EXPECT_TRUE(LooksLikeJsonObject(" \t\r\n{\"log\":{}}\n"));
  EXPECT_TRUE(LooksLikeJsonObject("{not json inside}"));
  EXPECT_FALSE(LooksLikeJsonObject("[{}]"));
  EXPECT_FALSE(LooksLikeJsonObject(" \n\t"));
  EXPECT_FALSE(LooksLikeJsonObject("{} x"));
}

}  // namespace
}  // namespace tavrix::service
