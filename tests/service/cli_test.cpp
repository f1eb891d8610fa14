// The service program's command line, against a temporary unit folder and a
// stand-in systemctl that records how it was called.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "child_process.h"
#include "notify_socket.h"
#include "service_process.h"
#include "temp_dir.h"

namespace tavrix::test {
namespace {

// The exact text the program prints to stdout for unrecognised arguments. It is compared byte for
// byte, wording included.
constexpr char kUsage[] =
    "TavrixVpnSvc commands:\n"
    "  --install    Register the Windows service\n"
    "  --uninstall  Stop and remove the Windows service\n"
    "  --start      Start the registered service\n"
    "  --stop       Stop the registered service\n"
    "  --console    Run the pipe server in the current console\n"
    "  --service    Run as a Windows service\n";

// exitCode stays -1 when the child does not finish within Finish's wait.
struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class ServiceCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((dir_ / "units").c_str(), 0755);
    // The installed copy lives in a folder of its own, as after installation.
    ::mkdir((dir_ / "opt").c_str(), 0755);
    std::filesystem::copy_file(ServiceBinary(), binary_);
    SetSystemctlExit(0);
  }

  // Writes a shell script that appends its arguments as one line to systemctl.log and exits with
  // code. For example, an enable call adds "enable TavrixVpnSvc.service".
  void SetSystemctlExit(int code) {
    WriteFile(systemctl_,
              "#!/bin/sh\necho \"$*\" >> '" + (dir_ / "systemctl.log") + "'\nexit " +
                  std::to_string(code) + "\n",
              0755);
  }

  // Starts the program (killed when the result ends); Invoke() runs it to the end.
  std::unique_ptr<ChildProcess> Launch(std::vector<std::string> args,
                                       std::map<std::string, std::string> env) {
    // try_emplace keeps a value the caller already set, so a test can point the unit folder or
    // systemctl somewhere else.
    env.try_emplace("TAVRIX_SYSTEMD_UNIT_DIR", dir_ / "units");
    env.try_emplace("TAVRIX_SYSTEMCTL", systemctl_);
    return std::make_unique<ChildProcess>(
        binary_, args,
        ChildOptions{env, {"NOTIFY_SOCKET", "INVOCATION_ID"}, dir_ / "out", dir_ / "err"});
  }

  // Waits up to 60 seconds and maps no exit in that time to -1. The output files are read only
  // after the wait.
  CliRun Finish(ChildProcess& child) {
    CliRun run;
    run.exitCode = child.Wait(std::chrono::seconds(60)).value_or(-1);
    run.out = ReadFile(dir_ / "out");
    run.err = ReadFile(dir_ / "err");
    return run;
  }

  CliRun Invoke(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return Finish(*Launch(std::move(args), std::move(env)));
  }

  std::string SystemctlLog() { return ReadFile(dir_ / "systemctl.log"); }
  std::string UnitPath() { return dir_ / "units/TavrixVpnSvc.service"; }

  // Declared before binary_ and systemctl_ because their initializers build paths from dir_, and
  // members are initialised in declaration order.
  TempDir dir_;
  std::string binary_ = dir_ / "opt/TavrixVpnSvc";
  std::string systemctl_ = dir_ / "systemctl";
};

// Matching is exact and case-sensitive, so "--Console", "install" and "--install=1" all fall
// through to the usage text, which still exits 0.
TEST_F(ServiceCliTest, UsageForNoOrUnknownArguments) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--bogus"}, {"--Console"}, {"install"}, {"--install=1"}}) {
    CliRun run = Invoke(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kUsage);
  }
}

// No NOTIFY_SOCKET is passed here, and service mode exits 1 without writing to stdout.
TEST_F(ServiceCliTest, ServiceModeOutsideSystemdFails) {
  CliRun run = Invoke({"--service"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
}

TEST_F(ServiceCliTest, InstallTwiceThenUninstall) {
  EXPECT_EQ(Invoke({"--install"}).exitCode, 0);
  const std::string unit = ReadFile(UnitPath());
  // ExecStart quotes the path of the installed copy in opt, not of the build output.
  EXPECT_NE(unit.find("ExecStart=\"" + binary_ + "\" --service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Description=Tavrix VPN Service\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  // A first install reloads systemd and then enables the unit, in that order.
  EXPECT_EQ(SystemctlLog(), "daemon-reload\nenable TavrixVpnSvc.service\n");

  // A second install, even when systemctl now fails, updates the unit in place.
  WriteFile(UnitPath(), "stale", 0644);
  SetSystemctlExit(1);
  EXPECT_EQ(Invoke({"--install"}).exitCode, 0);
  EXPECT_EQ(ReadFile(UnitPath()), unit);

  SetSystemctlExit(0);
  EXPECT_EQ(Invoke({"--uninstall"}).exitCode, 0);
  EXPECT_FALSE(FileExists(UnitPath()));
  // Uninstall removes the unit file and calls stop before disable.
  EXPECT_NE(SystemctlLog().find("stop TavrixVpnSvc.service\ndisable TavrixVpnSvc.service\n"),
            std::string::npos)
      << SystemctlLog();
}

// The unit runs the service (and its engines) in a sandbox: a read-only
// system with one writable state folder, no home folders, a private /tmp, no
// new privileges, and only the capabilities a tunnel needs.
TEST_F(ServiceCliTest, InstalledUnitIsSandboxed) {
  ASSERT_EQ(Invoke({"--install"}).exitCode, 0);
  const std::string unit = ReadFile(UnitPath());
  for (const char* line :
       {"ProtectSystem=strict\n", "StateDirectory=TavrixVpn\n", "StateDirectoryMode=0700\n",
        "RuntimeDirectory=TavrixVpnSvc\n", "ProtectHome=read-only\n", "PrivateTmp=yes\n",
        "NoNewPrivileges=yes\n", "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW\n",
        "AmbientCapabilities=CAP_NET_ADMIN CAP_NET_RAW\n", "DevicePolicy=closed\n",
        "DeviceAllow=/dev/net/tun rw\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  }
  EXPECT_EQ(unit.find("ReadWritePaths="), std::string::npos) << unit;

  // Without systemd-analyze only the unit lines above are checked.
  if (RunCommand("command -v systemd-analyze").first != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed: the exposure figure is not checked";
  }
  // The figure docs/engines.md states; a unit that loosens the sandbox fails here.
  auto [code, report] =
      RunCommand("systemd-analyze security --offline=true --threshold=40 '" + UnitPath() + "'");
  // The report is echoed so the figure shows in the test log.
  std::printf("%s", report.c_str());
  EXPECT_EQ(code, 0) << report;
  EXPECT_NE(report.find("Overall exposure level for TavrixVpnSvc.service: "), std::string::npos)
      << report;
}

// Two portable launches racing: the second finds the first serving and leaves.
TEST_F(ServiceCliTest, ConsoleServiceBesideALiveServerSaysSoAndExits) {
  ServiceProcess first(dir_.path());
  // The second launch reuses the first one's socket path and points its data folders at the same
  // temporary folder.
  auto second = Launch({"--console"}, {{"TAVRIX_PIPE_PATH", first.socketPath()},
                                       {"XDG_DATA_HOME", dir_.path()},
                                       {"TAVRIX_PROGRAMDATA", dir_.path()}});
  // An empty result means the second process was still running after 10 seconds.
  const std::optional<int> exitCode = second->Wait(std::chrono::seconds(10));
  ASSERT_TRUE(exitCode.has_value()) << "the second console service kept running";
  EXPECT_EQ(*exitCode, 1);
  const std::string text =
      "Another server is already listening on " + first.socketPath() + "; exiting.";
  EXPECT_EQ(ReadFile(dir_ / "err"), text + "\n");
  // The same text shows in first.serviceLog(), after a "] " prefix and ending in CRLF.
  EXPECT_NE(first.serviceLog().find("] " + text + "\r\n"), std::string::npos);
  // The first one still serves.
  protocol::ServiceRequest status_request;
  status_request.command = "status";
  auto answered = Exchange(first.socketPath(), status_request);
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered.value().status, "disconnected");
}

// With no unit installed, uninstall succeeds without calling systemctl at all.
TEST_F(ServiceCliTest, UninstallNeverInstalledSucceeds) {
  EXPECT_EQ(Invoke({"--uninstall"}).exitCode, 0);
  EXPECT_EQ(SystemctlLog(), "");
}

TEST_F(ServiceCliTest, StartAndStopNeedTheUnitAndFollowSystemctl) {
  // Before install, start and stop fail with 1 because no unit exists yet.
  EXPECT_EQ(Invoke({"--start"}).exitCode, 1);
  EXPECT_EQ(Invoke({"--stop"}).exitCode, 1);
  ASSERT_EQ(Invoke({"--install"}).exitCode, 0);
  EXPECT_EQ(Invoke({"--start"}).exitCode, 0);
  EXPECT_EQ(Invoke({"--stop"}).exitCode, 0);
  EXPECT_NE(SystemctlLog().find("start TavrixVpnSvc.service\nstop TavrixVpnSvc.service\n"),
            std::string::npos);
  // A failing systemctl turns both commands into exit code 1.
  SetSystemctlExit(5);
  EXPECT_EQ(Invoke({"--start"}).exitCode, 1);
  EXPECT_EQ(Invoke({"--stop"}).exitCode, 1);
}

TEST_F(ServiceCliTest, InstallReportsAnUnreachableUnitFolder) {
  // The error texts use service-manager call names. A missing unit folder is reported under
  // OpenSCManager and a missing systemctl under CreateService, each followed by the system error
  // text.
  CliRun run = Invoke({"--install"}, {{"TAVRIX_SYSTEMD_UNIT_DIR", dir_ / "no-such-folder"}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "OpenSCManager failed: No such file or directory\n");
  CliRun missing = Invoke({"--install"}, {{"TAVRIX_SYSTEMCTL", dir_ / "no-systemctl"}});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "CreateService failed: No such file or directory\n");
}

TEST_F(ServiceCliTest, ServiceModeReportsStatesAndStopsOnSigterm) {
  NotifySocket notify(dir_ / "notify.sock");
  ASSERT_TRUE(notify.bound());
  ::mkdir((dir_ / "programdata").c_str(), 0755);
  const std::string socket = dir_ / "service.sock";
  // Killed at the end of the test even when an assertion fails first.
  auto service = Launch({"--service"}, {{"NOTIFY_SOCKET", notify.path()},
                                        {"TAVRIX_PIPE_PATH", socket},
                                        {"TAVRIX_PROGRAMDATA", dir_ / "programdata"}});
  // The notify socket must receive the starting status first, then readiness together with the
  // running status.
  EXPECT_EQ(notify.Next(), "STATUS=Starting");
  EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=Running");

  // The lambda builds the status request inline and is called at once.
  auto status = Exchange(socket, [] {
    protocol::ServiceRequest r;
    r.command = "status";
    return r;
  }());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.value().status, "disconnected");
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);  // every local user may ask the service

  ::kill(service->pid(), SIGTERM);
  EXPECT_EQ(notify.Next(), "STOPPING=1\nSTATUS=Stopping");
  EXPECT_EQ(notify.Next(), "STATUS=Stopped");
  EXPECT_EQ(Finish(*service).exitCode, 0);
  const std::string log = ReadFile(dir_ / "programdata/TavrixVpn/service.log");
  EXPECT_NE(log.find("] Service started.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Service stopped.\r\n"), std::string::npos) << log;
  EXPECT_FALSE(FileExists(socket));
}

}  // namespace
}  // namespace tavrix::test
