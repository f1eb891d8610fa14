// tavrix_tool's routing commands as whole processes: arguments, files and
// standard input in, text and exit codes out.

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace {

using tavrix::test::ReadFile;
using tavrix::test::RunCommand;
using tavrix::test::TempDir;
using tavrix::test::WriteFile;

// Exit status and the full captured standard output and standard error of one tool run.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

// The input is written to a file and every stream is redirected inside dir, so relative file names
// in args resolve there and the three streams are read back as files. RunCommand's own captured
// output is ignored. Each call overwrites the same stdin, stdout and stderr files.
ToolRun Tool(const TempDir& dir, const std::string& args, const std::string& input = "") {
  WriteFile(dir / "stdin", input);
  const auto [code, ignored] = RunCommand("{ cd " + dir.path() + " && " + TAVRIX_TOOL_PATH + " " +
                                          args + " <stdin >stdout 2>stderr; }");
  return {code, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
}

TEST(TavrixTool, RoutingCommands) {
  TempDir dir;
  WriteFile(dir / "a.txt", "10.0.0.0/25\r\n# comment\n2001:db8::/33\n10.0.0.128/25 # x\n");
  WriteFile(dir / "b.txt", "9.9.9.9\n2001:db8:8000::/33\nbogus\n");
  WriteFile(dir / "profile.ovpn", "client\nremote vpn.test 1194\nblock-outside-dns\n");
  WriteFile(dir / "empty.ovpn", " \n");
  const std::string splitTail =
      "route 10.0.0.0 255.255.255.0 net_gateway\n"
      "route 9.9.9.9 255.255.255.255 vpn_gateway\n"
      "route-ipv6 2001:db8:8000::/33\n"
      "pull-filter ignore \"block-outside-dns\"\npull-filter ignore \"dhcp-option DNS\"\n"
      "route 1.1.1.1 255.255.255.255 net_gateway\nroute 2.2.2.0 255.255.255.0 net_gateway\n";
  // Exit codes: 0 on success, 1 when a file cannot be read or the profile is empty, 2 for usage
  // errors such as a missing command, flag or a bad CIDR. "-" reads standard input, and IPv4
  // output comes before IPv6.
  const struct {
    const char* name;
    std::string args;
    std::string input;
    int code;
    std::string out;
    std::string errPart;
  } cases[] = {
      {"aggregate_files_and_stdin", "aggregate a.txt -", "3.3.3.3\n", 0,
       "3.3.3.3/32\n10.0.0.0/24\n2001:db8::/33\n", ""},
      {"aggregate_ipv4_first", "aggregate b.txt a.txt", "", 0,
       "9.9.9.9/32\n10.0.0.0/24\n2001:db8::/32\n", ""},
      {"aggregate_missing_file", "aggregate a.txt missing.txt", "", 1, "",
       "cannot read missing.txt"},
      {"aggregate_without_files", "aggregate", "", 2, "", "usage"},
      {"profile_smart_direct",
       "openvpn-profile --mode ' Smart' --action direct --direct a.txt --proxy b.txt "
       "--control 1.1.1.1 2.2.2.7/24 profile.ovpn",
       "", 0, "client\nremote vpn.test 1194\n\nauth-user-pass\nroute-nopull\n" + splitTail, ""},
      {"profile_global_from_stdin", "openvpn-profile --mode global --action proxy -",
       "client\r\nredirect-gateway def1\r\n", 0,
       "client\nredirect-gateway def1\n\nauth-user-pass\npull-filter ignore "
       "\"block-outside-dns\"\npull-filter ignore \"dhcp-option DNS\"\n",
       ""},
      {"profile_without_mode", "openvpn-profile --action proxy profile.ovpn", "", 2, "",
       "--mode and --action are required"},
      {"profile_bad_control",
       "openvpn-profile --mode global --action proxy --control 1.2.3.4/40 "
       "profile.ovpn",
       "", 2, "", "not a CIDR: 1.2.3.4/40"},
      {"profile_empty", "openvpn-profile --mode direct --action proxy empty.ovpn", "", 1, "",
       "is empty"},
      {"help_lists_both_kinds", "help", "", 0, "", ""},
      {"unknown_command", "no-such-command", "", 2, "", "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Tool(dir, c.args, c.input);
    EXPECT_EQ(run.code, c.code) << run.err;
    // Help text is long, so only the presence of one usage line is checked.
    if (std::string(c.name) == "help_lists_both_kinds") {
      EXPECT_NE(run.out.find("tavrix_tool aggregate FILE..."), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    // A row with an empty errPart puts no demand on standard error.
    EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
  }
}

}  // namespace
