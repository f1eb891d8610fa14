/*
 * Tests the service's engine bookkeeping: registering a spawned process as the engine, stopping it
 * within a time bound, removing its runtime files, recognising a leftover engine from a pid file,
 * and deriving status and reconnect messages from the engine's log. Each test runs in console mode
 * with XDG_DATA_HOME pointed at a fresh temporary folder. SetUp creates the runtime folder before
 * any test writes into it. Ordinary programs such as sleep and sh stand in for engines: they are
 * spawned through the platform layer and handed to RegisterEngineProcess. main fixes the stop
 * bound at 1000 ms before any test runs.
 */
#include "engine_state.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "pipe_server.h"
#include "platform/process.h"
#include "runtime.h"
#include "scoped_env.h"
#include "service_process.h"
#include "temp_dir.h"

namespace tavrix::service {
namespace {

using test::FileExists;
using test::TempDir;

// Runs each test in console mode against a private runtime folder.
class EngineStateTest : public ::testing::Test {
 protected:
  // The runtime folder must exist before WriteProtectedFile or RegisterEngineProcess writes into
  // it, so a failure here ends the test at once.
  void SetUp() override {
    SetConsoleMode(true);
    ASSERT_TRUE(EnsureRuntimeDirectory().ok());
  }
  // The lookup is cleared first so that one test's fake executable list never reaches the next
  // test. StopEngineProcess then ends any engine that an early ASSERT left registered.
  void TearDown() override {
    SetEngineExecutableLookup(nullptr);
    StopEngineProcess();
    SetConsoleMode(false);
  }

  // Returns a shared handle, because the test keeps its own reference after RegisterEngineProcess
  // so that it can still ask IsRunning and exitCode. A spawn failure is reported with EXPECT,
  // since ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<platform::ProcessHandle> Spawn(const std::string& exe,
                                                 std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.executable = exe;
    options.arguments = std::move(args);
    auto spawned = platform::SpawnProcess(options);
    EXPECT_TRUE(spawned.ok()) << spawned.error();
    return std::shared_ptr<platform::ProcessHandle>(std::move(spawned.value()));
  }

  std::string Path(RuntimeFile f) { return RuntimeFilePath(f); }

  // dir_ is declared before env_, so it is constructed first and its path exists when env_ sets
  // XDG_DATA_HOME. Destruction runs in reverse: the variable is restored before the folder is
  // removed.
  TempDir dir_;
  test::ScopedEnv env_{{{"XDG_DATA_HOME", dir_.path()}}};
};

// Seeds the credentials, profile, config and log files. It then registers a live sleep and checks
// that a stop kills it and removes every file except the log.
TEST_F(EngineStateTest, RunningEngineIsStoppedAndItsFilesRemoved) {
  for (RuntimeFile f : {RuntimeFile::kCredentials, RuntimeFile::kOpenVpnProfile,
                        RuntimeFile::kSingBoxConfig, RuntimeFile::kOpenVpnLog}) {
    ASSERT_TRUE(WriteProtectedFile(Path(f), "x").ok());
  }
  auto process = Spawn("/bin/sleep", {"30"});
  RegisterEngineProcess(process, process->pid(), "openvpn");
  // The pid file holds the pid and the process start time, separated by one space, for example
  // "4242 987654". This pair is what the leftover check below compares.
  EXPECT_EQ(test::ReadFile(Path(RuntimeFile::kPidFile)),
            std::to_string(process->pid()) + " " +
                std::to_string(platform::ProcessStartTime(process->pid()).value()));
  EXPECT_TRUE(IsEngineRunning());
  EXPECT_EQ(RegisteredEngineName(), "openvpn");

  ASSERT_TRUE(StopEngineProcess());
  EXPECT_FALSE(process->IsRunning());
  EXPECT_FALSE(IsEngineRunning());
  EXPECT_EQ(RegisteredEngineName(), "");
  for (RuntimeFile f : {RuntimeFile::kCredentials, RuntimeFile::kOpenVpnProfile,
                        RuntimeFile::kSingBoxConfig, RuntimeFile::kPidFile}) {
    EXPECT_FALSE(FileExists(Path(f))) << RuntimeFileName(f);
  }
  // Engine logs stay for the next start to replace.
  EXPECT_TRUE(FileExists(Path(RuntimeFile::kOpenVpnLog)));
}

// The shell exits with code 3 at once. The running flag and the engine name are cleared, but the
// pid file remains until an explicit stop removes it.
TEST_F(EngineStateTest, EngineThatExitedByItselfIsClearedButPidFileStays) {
  auto process = Spawn("/bin/sh", {"-c", "exit 3"});
  RegisterEngineProcess(process, process->pid(), "sing_box");
  // The exit happens asynchronously, so the test polls rather than checking once.
  ASSERT_TRUE(test::WaitUntil([&] { return !IsEngineRunning(); }));
  EXPECT_EQ(RegisteredEngineName(), "");
  EXPECT_EQ(process->exitCode(), 3);
  EXPECT_TRUE(FileExists(Path(RuntimeFile::kPidFile)));
  // A pid file left on disk does not by itself make the status anything other than disconnected.
  EXPECT_EQ(EvaluateStatus(), "disconnected");
  ASSERT_TRUE(StopEngineProcess());
  EXPECT_FALSE(FileExists(Path(RuntimeFile::kPidFile)));
}

// The shell ignores TERM and then execs sleep, which keeps the ignored disposition. Only the kill
// that follows the 1000 ms bound can end it, and three seconds leaves room above that bound.
TEST_F(EngineStateTest, EngineIgnoringSigtermIsKilledWithinTheBound) {
  // TAVRIX_ENGINE_STOP_MS is 1000 for this test program (see main).
  auto process = Spawn("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"});
  RegisterEngineProcess(process, process->pid(), "openvpn");
  // Waits until comm reads "sleep", which means the exec has happened. If the stop came earlier,
  // it could reach the shell before its trap is set, and TERM alone would end it.
  ASSERT_TRUE(test::WaitUntil([&] {
    return test::ReadFile("/proc/" + std::to_string(process->pid()) + "/comm") == "sleep\n";
  }));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(StopEngineProcess());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(process->IsRunning());
}

// Two stops in a row with nothing registered both succeed. The files seeded before them are gone
// afterwards.
TEST_F(EngineStateTest, StopWithNothingRegisteredRemovesFilesAndSucceeds) {
  for (RuntimeFile f : {RuntimeFile::kCredentials, RuntimeFile::kOpenVpnProfile,
                        RuntimeFile::kSingBoxConfig, RuntimeFile::kPidFile}) {
    ASSERT_TRUE(WriteProtectedFile(Path(f), "123").ok());
  }
  EXPECT_TRUE(StopEngineProcess());
  EXPECT_TRUE(StopEngineProcess());
  for (RuntimeFile f : {RuntimeFile::kCredentials, RuntimeFile::kOpenVpnProfile,
                        RuntimeFile::kSingBoxConfig, RuntimeFile::kPidFile}) {
    EXPECT_FALSE(FileExists(Path(f))) << RuntimeFileName(f);
  }
}

// A leftover engine is killed only if its executable is one the lookup returns and the pid file
// names its pid and exact start time. In every other case the process is left running, yet the
// stop still succeeds and the pid file is removed.
TEST_F(EngineStateTest, LeftoverEngineIsStoppedOnlyWhenPidStartTimeAndExecutableMatch) {
  // A copy of sleep stands in for an engine executable of ours.
  const std::string engine = dir_ / "fake-engine";
  // A copy gives the engine its own path, so the lookup can tell it apart from /bin/sleep, which
  // plays someone else's program.
  std::filesystem::copy_file("/bin/sleep", engine);
  ::chmod(engine.c_str(), 0755);
  SetEngineExecutableLookup([engine] { return std::vector<std::string>{engine}; });

  struct Case {
    const char* name;
    bool ours;  // run our engine executable, else someone else's program
    // Builds the pid file text from the pid of the process just spawned.
    std::function<std::string(pid_t)> pidFile;
    // Whether the process should be gone after StopEngineProcess.
    bool stopped;
  };
  const std::vector<Case> cases = {
      {"our engine, pid and start time", true, [](pid_t pid) { return PidFileText(pid); }, true},
      {"someone else's program, pid and start time", false,
       [](pid_t pid) { return PidFileText(pid); }, false},
      // The pid may have been given to another process since: a start time
      // that differs, or none at all (an older service's file), is no match.
      {"our engine, another start time", true,
       [](pid_t pid) {
         // A start time one higher than the real one stands for a pid that has since been reused.
         return std::to_string(pid) + " " +
                std::to_string(platform::ProcessStartTime(pid).value() + 1);
       },
       false},
      {"our engine, pid alone", true, [](pid_t pid) { return std::to_string(pid); }, false},
      {"our engine, trailing junk", true, [](pid_t pid) { return PidFileText(pid) + "; rm"; },
       false},
  };
  // canonical resolves any symlink in /bin/sleep, so the wait below compares against a resolved
  // path.
  const std::string stranger = std::filesystem::canonical("/bin/sleep");
  for (const Case& c : cases) {
    const std::string program = c.ours ? engine : stranger;
    auto process = Spawn(program, {"30"});
    // Waits until the spawned program has exec'd, so the executable check sees the final image
    // rather than the process before exec.
    ASSERT_TRUE(test::WaitUntil([&] {
      return platform::ProcessExecutable(process->pid()) == program;
    })) << c.name;
    ASSERT_TRUE(WriteProtectedFile(Path(RuntimeFile::kPidFile), c.pidFile(process->pid())).ok());
    EXPECT_TRUE(StopEngineProcess()) << c.name;
    EXPECT_EQ(!process->IsRunning(), c.stopped) << c.name;
    EXPECT_FALSE(FileExists(Path(RuntimeFile::kPidFile))) << c.name;
    // Ends the processes that StopEngineProcess rightly left running, so they do not outlive the
    // loop.
    process->Terminate(std::chrono::milliseconds(100), std::chrono::milliseconds(1000));
  }

  // A pid file that is not a number is ignored.
  ASSERT_TRUE(WriteProtectedFile(Path(RuntimeFile::kPidFile), "1; rm -rf /").ok());
  // The stop still succeeds, and nothing is signalled.
  EXPECT_TRUE(StopEngineProcess());
}

// The status is read from the registered engine's log. For openvpn, "connected" needs the success
// line in the engine's timestamped form after a "TUN/TAP device ... opened" line for a device that
// is up. For sing_box, a FATAL, panic or ERROR line at the start of a log line keeps the status at
// "connecting".
TEST_F(EngineStateTest, StatusFollowsTheEngineLogMarkers) {
  struct Case {
    const char* engine;
    std::string log;
    const char* status;
  };
  // The loopback device exists and is up on any test machine, so its opened line satisfies the
  // device condition.
  constexpr char kOpened[] = "2026-01-01 00:00:01 TUN/TAP device lo opened\n";
  const std::string opened = kOpened;
  // Markers count only in the engine's own line form, and "connected" needs
  // the device the engine opened to be up.
  for (const Case& c : std::vector<Case>{
           {"openvpn", opened + "2026-01-01 00:00:02 Initialization Sequence Completed\n",
            "connected"},
           {"openvpn", opened + "2026-01-01 00:00:02 us=12 Initialization Sequence Completed\n",
            "connected"},
           {"openvpn", opened + "2026-01-01 00:00:02 Connected via TUN\n", "connected"},
           {"openvpn", "2026-01-01 00:00:02 Initialization Sequence Completed\n", "connecting"},
           {"openvpn",
            "2026-01-01 00:00:01 TUN/TAP device tavrix-none9 opened\n"
            "2026-01-01 00:00:02 Initialization Sequence Completed\n",
            "connecting"},
           {"openvpn",
            opened + "2026-01-01 00:00:02 RESOLVE: Cannot resolve host address: "
                     "Initialization Sequence Completed:1194\n",
            "connecting"},
           {"openvpn", opened + "Initialization Sequence Completed\n", "connecting"},
           {"openvpn", "TLS handshake\n", "connecting"},
           {"sing_box", "FATAL[0000] something\n", "connecting"},
           {"sing_box", "+0800 2026-01-01 00:00:00 \x1b[31mFATAL\x1b[0m decode\n", "connecting"},
           {"sing_box", "panic: runtime error\n", "connecting"},
           {"sing_box", "ERROR[0001] create tun interface: denied\n", "connecting"},
           {"sing_box", "INFO[0001] outbound/vless[fatal]: panic: create tun interface:\n",
            "connected"},
           {"sing_box", "inbound/tun started\n", "connected"},
           {"sing_box", "", "connected"}}) {
    // Each engine's log goes to its own runtime file, chosen by engine name.
    const RuntimeFile log =
        std::string(c.engine) == "sing_box" ? RuntimeFile::kSingBoxLog : RuntimeFile::kOpenVpnLog;
    ASSERT_TRUE(WriteProtectedFile(Path(log), c.log).ok());
    auto process = Spawn("/bin/sleep", {"30"});
    // The log is written before registration, so the status read right after sees it. Each case
    // stops its engine, which leaves the next case clean.
    RegisterEngineProcess(process, process->pid(), c.engine);
    EXPECT_EQ(EvaluateStatus(), c.status) << c.engine << ": " << c.log;
    ASSERT_TRUE(StopEngineProcess());
  }
}

// Once the tunnel was up, the engine's restarts are reconnections, counted in
// the message, until its success line comes again; a network gone from under
// the tunnel is one too.
TEST_F(EngineStateTest, ARestartAfterTheTunnelWasUpIsReconnecting) {
  // wasUp marks the tunnel as having been up once, and away sets the network-gone flag. The two
  // flags together with the log decide between connected, connecting and reconnecting.
  struct Case {
    const char* name;
    std::string log;
    bool wasUp;
    bool away;
    StatusReport expected;
  };
  // A tunnel that came up once, on the loopback device.
  const std::string up =
      "2026-01-01 00:00:01 TUN/TAP device lo opened\n"
      "2026-01-01 00:00:02 Initialization Sequence Completed\n";
  // A restart in OpenVPN's own line form. Each one after the tunnel was up adds one to the attempt
  // count.
  const std::string restart =
      "2026-01-01 00:01:00 SIGUSR1[soft,ping-restart] received, process restarting\n";
  const std::string reconnecting2 = "OpenVPN is reconnecting (attempt 2).";
  for (const Case& c : std::vector<Case>{
           {"up", up, true, false, {"connected", ""}},
           {"one_restart",
            up + restart,
            true,
            false,
            {"reconnecting", "OpenVPN is reconnecting (attempt 1)."}},
           {"two_restarts",
            up + restart + "2026-01-01 00:01:30 SIGUSR1[hard,] received, process restarting\n",
            true,
            false,
            {"reconnecting", reconnecting2}},
           {"up_again",
            up + restart + "2026-01-01 00:01:05 Initialization Sequence Completed\n",
            true,
            false,
            {"connected", ""}},
           // The success line has left a long log's tail: the tunnel is still up.
           {"success_out_of_tail",
            "2026-01-01 03:00:00 MANAGEMENT: nothing\n",
            true,
            false,
            {"connected", ""}},
           {"restart_before_first_success", restart, false, false, {"connecting", ""}},
           {"restart_in_words_only",
            up + "2026-01-01 00:01:00 PUSH: SIGUSR1[x] received, process restarting\n",
            true,
            false,
            {"connected", ""}},
           {"network_away",
            up,
            true,
            true,
            {"reconnecting", "The network is gone; the tunnel comes back with it."}}}) {
    ASSERT_TRUE(WriteProtectedFile(Path(RuntimeFile::kOpenVpnLog), c.log).ok());
    auto process = Spawn("/bin/sleep", {"30"});
    RegisterEngineProcess(process, process->pid(), "openvpn");
    // Names loopback as the engine's device, so the device condition holds in every case.
    SetEngineDevice("lo");
    if (c.wasUp) MarkEngineConnected();
    SetNetworkAway(c.away);
    const StatusReport report = ReportStatus();
    EXPECT_EQ(report.status, c.expected.status) << c.name;
    EXPECT_EQ(report.message, c.expected.message) << c.name;
    ASSERT_TRUE(StopEngineProcess());
    // A stop clears both the connected mark and the network-away flag, so no case inherits them
    // from the one before.
    EXPECT_FALSE(EngineHasConnected() || IsNetworkAway()) << c.name;
  }
}

}  // namespace
}  // namespace tavrix::service

// The environment variable is set before the tests start, so every stop in this program uses the
// 1000 ms bound. Ignoring SIGPIPE turns a write to a closed pipe into an error return instead of a
// signal that kills the test program.
int main(int argc, char** argv) {
  ::setenv("TAVRIX_ENGINE_STOP_MS", "1000", 1);
  ::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
