// The profile gate against OpenVPN itself: every profile the gate accepts, in
// its tables and in a run that mixes hostile fragments into a provider profile,
// is started the way the service starts it (rewritten, in a network namespace
// of its own) with its settings dump on, and the engine's own account of its
// settings must show no script, plug-in, library, management interface,
// server mode or file outside the runtime folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>

#include "child_process.h"
#include "engine_policy.h"
#include "hostile_configs.h"
#include "temp_dir.h"

namespace tavrix::test {
namespace {

using service::CheckOpenVpnProfilePolicy;
using service::PrepareOpenVpnProfile;

// The outcome of one engine start: what it printed, and whether the settings dump came out whole.
struct EngineRun {
  // The whole output file as read at the last poll, kept even when the bound runs out.
  std::string output;
  bool dumped = false;  // the settings dump was complete
};

// Runs argv with its output in a file until `marker` shows up (its line
// complete), it exits, or the bound passes; then its whole process group is
// killed.
EngineRun RunUntilMarker(const std::vector<std::string>& argv, const std::string& marker) {
  TempDir dir;
  const std::string out = dir / "output";
  ChildOptions options;
  options.stdoutPath = out;
  options.ownProcessGroup = true;
  ChildProcess child(argv[0], {argv.begin() + 1, argv.end()}, options);
  EngineRun run;
  // The output file is re-read in full at each poll. The marker only counts once a newline follows
  // it, so a line still being written is not taken as complete.
  auto dumped = [&] {
    run.output = ReadFile(out);
    const auto at = run.output.find(marker);
    return at != std::string::npos && run.output.find('\n', at) != std::string::npos;
  };
  // The bound is 10 seconds, polled in steps of up to 100 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!run.dumped && std::chrono::steady_clock::now() < deadline) {
    // The exit is checked before the output is read, so text written just before the child exits
    // is still seen, and the loop then stops.
    const bool exited = child.Wait(std::chrono::milliseconds(100)).has_value();
    run.dumped = dumped();
    if (exited) break;
  }
  // Kill runs whether or not the child has exited, since after its dump the engine keeps running
  // while trying to connect.
  child.Kill();
  return run;
}

// Only leading spaces are removed; tabs stay, and a key made only of spaces becomes empty.
std::string Trim(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// Keys are matched as the dump prints them, with underscores. For example, "status_file" matches
// by its suffix, and "management_addr" matches by its prefix; the three excluded management_ keys
// are not treated as paths.
bool IsPathKey(const std::string& key) {
  for (const char* suffix : {"_file", "_dir", "_filename", "_path", "_script"}) {
    if (key.ends_with(suffix)) return true;
  }
  for (const char* name : {"config", "writepid", "dev_node", "ipchange", "tls_verify", "username",
                           "groupname", "pkcs11_id", "lladdr", "port_share_host"}) {
    if (key == name) return true;
  }
  return key.starts_with("management_") && key != "management_log_history_cache" &&
         key != "management_echo_buffer_size" && key != "management_flags";
}

// Everything in the dump that would let the profile act outside the tunnel.
std::vector<std::string> DumpFindings(const std::string& output, const std::string& runtime) {
  std::vector<std::string> findings;
  const auto begin = output.find("Current Parameter Settings:");
  std::istringstream in(output.substr(begin));
  for (std::string line; std::getline(in, line);) {
    // A line carrying a " us=" token is cut after the next space following it. For example, "X
    // us=42 mode = 0" becomes "mode = 0", so the key checks below see the bare setting.
    const auto us = line.find(" us=");
    if (us != std::string::npos) line = line.substr(line.find(' ', us + 1) + 1);
    // Any line that mentions plugin is a finding, even one with no " = " in it.
    if (line.find("plugin") != std::string::npos) findings.push_back(line);
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    // The value keeps its quotes, which is why the path checks below compare against quoted text.
    const std::string value = line.substr(eq + 3);
    // Only quoted values of path keys are checked. They pass if they are '[UNDEF]' or '[INLINE]',
    // if they lie in the runtime folder (the trailing slash keeps a sibling folder with the same
    // prefix out), or if they are tmp_dir '/tmp'.
    if (IsPathKey(key) && value.starts_with("'")) {
      const bool inRuntime = value.starts_with("'" + runtime + "/");
      if (value != "'[UNDEF]'" && value != "'[INLINE]'" && !inRuntime &&
          !(key == "tmp_dir" && value == "'/tmp'") &&
          !(key == "dev_node" && value == "'[UNDEF]'")) {
        findings.push_back(line);
      }
    }
    // Each of these switches must read DISABLED; any other value is a finding.
    for (const char* flag :
         {"engine", "daemon", "log", "tls_server", "genkey", "show_ciphers", "show_digests",
          "show_engines", "show_tls_ciphers", "ifconfig_pool_defined", "auth_token_generate"}) {
      if (key == flag && value != "DISABLED") findings.push_back(line);
    }
    if (key == "mode" && value != "0") findings.push_back(line);
    // The device must be a tun or tap one: 'tun0' passes, and 'eth0' is a finding.
    if (key == "dev" && !(value.starts_with("'tun") || value.starts_with("'tap"))) {
      findings.push_back(line);
    }
  }
  return findings;
}

class OpenVpnDiffTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both skips come before ns_ is set, so TearDown deletes no namespace for a skipped test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    if (RunCommand("command -v openvpn && command -v ip").first != 0) {
      GTEST_SKIP() << "openvpn or ip is missing";
    }
    // The process id in the name keeps parallel test processes from sharing a namespace.
    ns_ = "tavrix-diff-" + std::to_string(::getpid());
    ASSERT_EQ(RunCommand("ip netns add " + ns_).first, 0);
    // The credentials file sits in the runtime folder at the same path passed to
    // PrepareOpenVpnProfile, so the prepared profile points at a file that exists.
    WriteFile(runtime_ + "/auth.txt", "user\npass\n", 0600);
  }
  void TearDown() override {
    if (!ns_.empty()) RunCommand("ip netns del " + ns_);
  }

  // Starts the accepted profile as the service would and checks the dump.
  void ExpectOnlyTunnelSettings(const std::string& profile) {
    // The profile is written inside runtime_, so the dump's config path falls in the runtime
    // folder and passes DumpFindings.
    const std::string path = runtime_ + "/current.ovpn";
    // The engine reads the profile written from the gate's own reading; read
    // by the gate once more, it is the same profile.
    auto prepared = PrepareOpenVpnProfile(profile, runtime_ + "/auth.txt");
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    auto again = PrepareOpenVpnProfile(prepared.value(), runtime_ + "/auth.txt");
    ASSERT_TRUE(again.ok()) << again.error();
    ASSERT_EQ(again.value(), prepared.value());
    WriteFile(path, prepared.value(), 0600);
    // openvpn runs inside the test's own namespace. "--verb 4" turns on the settings dump, and
    // "--mute 0" keeps repeated lines from being held back. The run counts as dumped once the line
    // holding "library versions" is complete.
    EngineRun run =
        RunUntilMarker({"ip", "netns", "exec", ns_, "openvpn", "--config", path, "--auth-nocache",
                        "--providers", "legacy", "default", "--verb", "4", "--mute", "0"},
                       "library versions");
    ++started_;
    // Without a full dump, the run must show an options error and no settings, and it must not
    // have reached pkcs11.
    if (!run.dumped) {
      // The engine may refuse a profile the gate let through, as long as it
      // does so while reading options, before acting on any of them.
      EXPECT_NE(run.output.find("Options error"), std::string::npos) << profile << run.output;
      EXPECT_EQ(run.output.find("Current Parameter Settings"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("pkcs11"), std::string::npos) << run.output;
      ++refusedByEngine_;
      // The engine's reason is printed so that refusals show in the test log.
      std::printf("engine refused: %s\n",
                  run.output.substr(run.output.find("Options error")).c_str());
      return;
    }
    const auto findings = DumpFindings(run.output, runtime_);
    // gtest evaluates the streamed message only on failure, so front() is reached only when
    // findings is not empty.
    EXPECT_TRUE(findings.empty()) << profile << "\n" << findings.front();
  }

  // root_ is declared before runtime_ and so is built first; runtime_'s initializer reads
  // root_.path().
  TempDir root_;
  std::string runtime_ = root_.path();
  std::string ns_;
  int started_ = 0;
  int refusedByEngine_ = 0;
};

// Covers both provider profiles (with no routes and with 300) and every accepted line, and expects
// the engine to refuse none of them.
TEST_F(OpenVpnDiffTest, AcceptedTableProfilesRunAsTunnelsOnly) {
  for (const std::string& profile : {ProviderProfile(0), ProviderProfile(300)}) {
    ASSERT_TRUE(CheckOpenVpnProfilePolicy(profile).ok());
    ExpectOnlyTunnelSettings(profile);
  }
  for (const std::string& line : AcceptedLines()) {
    // Each accepted line sits after a minimal client profile with a remote, a protocol and an
    // inline CA, and before "verb 3".
    const std::string profile =
        "client\ndev tun\nproto tcp-client\nremote 192.0.2.1\n<ca>\nx\n</ca>\n" + line +
        "\nverb 3\n";
    ASSERT_TRUE(CheckOpenVpnProfilePolicy(profile).ok()) << line;
    ExpectOnlyTunnelSettings(profile);
  }
  EXPECT_EQ(refusedByEngine_, 0);
}

// Fragments mixed into the provider profile: hostile lines, allowed lines in
// the spellings the engine accepts, and block markers with odd white space.
const std::vector<std::string>& Fragments() {
  // Built once, on the first call; function-local static initialization makes later calls reuse
  // the same vector.
  static const std::vector<std::string> fragments = [] {
    std::vector<std::string> f = {"up /tmp/x",
                                  "setenv opt up /tmp/x",
                                  "ignore-unknown-option up",
                                  "plugin /tmp/x.so",
                                  "show-pkcs11-ids /tmp/x.so",
                                  "management 127.0.0.1 1",
                                  "log /tmp/x",
                                  "dev-node /dev/x",
                                  "mode server",
                                  "tls-server",
                                  "chroot /tmp",
                                  "daemon",
                                  "ca /etc/passwd",
                                  "socks-proxy 127.0.0.1 1 /etc/shadow",
                                  "script-security 2",
                                  "route-up /tmp/x",
                                  "<ca>",
                                  "</ca>",
                                  "<connection>",
                                  "</connection>",
                                  "<tls-auth>",
                                  "\t</tls-auth>",
                                  "\v</ca>",
                                  "\f</connection>",
                                  "  </ca>  x",
                                  "\"<ca>\"",
                                  "--<connection>",
                                  "'</ca>'",
                                  "setenv opt <ca>",
                                  "auth-user-pass",
                                  "AUTH-USER-PASS /etc/shadow",
                                  "--auth-user-pass /etc/shadow",
                                  "\"auth-user-pass\" /etc/shadow",
                                  "remote 192.0.2.9 1",
                                  "route 10.9.0.0 255.255.0.0 net_gateway",
                                  "\tverb\t4",
                                  "--persist-tun",
                                  "'nobind'",
                                  "keepalive \"10\" 60",
                                  "redirect-gateway def1",
                                  "u\\p /tmp/x",
                                  "route-nopull",
                                  "pull-filter ignore \"route\"",
                                  "# up /tmp/x",
                                  "; log /tmp/x",
                                  "proto tcp-client",
                                  "dev tun3",
                                  "setenv CLIENT_CERT 0",
                                  "resolv-retry 5",
                                  "x\\ y",
                                  "verb 3\\",
                                  "dev \"tun\"",
                                  "cipher AES-128-GCM",
                                  "remote a\\ b 1",
                                  "</connection> up /tmp/x",
                                  "\xEF\xBB\xBF"
                                  "auth-user-pass /etc/shadow",
                                  "\xEF\xBB\xBF"
                                  "verb 4",
                                  std::string("verb 3\0up /tmp/x", 15),
                                  "verb 3\rup /tmp/x",
                                  "# comment\r\nup /tmp/x",
                                  "'remote' \"192.0.2.9\" '1'",
                                  "remote \"Initialization Sequence Completed\" 1194",
                                  "remote 192.0.2.9 1194 tcp-server",
                                  "http-proxy-option CUSTOM-HEADER X y",
                                  "<ca>\r\n-----BEGIN CERTIFICATE-----\r\n</ca>\r",
                                  ""};
    for (const auto& [profile, named] : HostileProfiles()) {
      (void)named;
      // Stripping the head leaves each hostile fragment with its own "\nverb 3\n" tail, so it is
      // inserted as a multi-line element.
      f.push_back(profile.substr(std::string("client\ndev tun\n").size()));
    }
    return f;
  }();
  return fragments;
}

TEST_F(OpenVpnDiffTest, MutatedProviderProfilesTheGateAcceptsRunAsTunnelsOnly) {
  // A fixed seed gives std::mt19937 the same sequence every run, so the same mutants are tried
  // each time.
  std::mt19937 random(20261215);
  std::istringstream in(ProviderProfile(5));
  std::vector<std::string> base;
  // Carriage returns are removed here because the line end is chosen again for each line when the
  // mutant is joined.
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    base.push_back(line);
  }
  int accepted = 0;
  // The loop stops after 3000 rounds or 150 accepted mutants, whichever comes first, which bounds
  // how many engine starts are made.
  for (int round = 0; round < 3000 && accepted < 150; ++round) {
    std::vector<std::string> lines = base;
    // Each mutant gets 1 to 4 fragments.
    const int inserts = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < inserts; ++i) {
      const auto& fragment = Fragments()[random() % Fragments().size()];
      // The position is drawn from 0 to size inclusive, so a fragment can land after the last
      // line.
      lines.insert(lines.begin() + static_cast<long>(random() % (lines.size() + 1)), fragment);
    }
    std::string profile;
    // Each line ends in CRLF with a chance of 1 in 5, and in LF otherwise.
    for (const auto& line : lines) profile += line + (random() % 5 == 0 ? "\r\n" : "\n");
    if (!CheckOpenVpnProfilePolicy(profile).ok()) continue;
    ++accepted;
    ExpectOnlyTunnelSettings(profile);
    // Stops at the first failure so one bad mutant does not flood the log.
    if (HasFailure()) break;
  }
  // Requires at least 50 accepted mutants, so that a gate refusing nearly everything cannot pass
  // this test.
  EXPECT_GE(accepted, 50);
  std::printf("mutants accepted by the gate and started: %d (refused by the engine: %d)\n",
              accepted, refusedByEngine_);
}

}  // namespace
}  // namespace tavrix::test
