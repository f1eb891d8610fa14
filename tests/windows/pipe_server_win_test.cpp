// The real TavrixVpnSvc.exe in console mode, asked over its named pipe; and
// its service commands against the service control manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/error_text.h"
#include "platform/named_pipe.h"
#include "platform/pipe_client.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/users.h"
#include "tavrix/frame.h"
#include "win_test_support.h"

namespace tavrix {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;
using wintest::ReadFile;
using wintest::TempFolder;

// Lines end in CR LF and auth-user-pass names no file; the start test checks that the service's
// stored profile has no CR and still holds auth-user-pass.
constexpr char kProfile[] =
    "client\r\ndev tun\r\nroute-nopull\r\nauth-user-pass\r\nremote 192.0.2.1 1194\r\n";

// Only the command is set; node id, engine and credentials keep their defaults, which is why
// status requests log node=0.
ServiceRequest Command(const std::string& command) {
  ServiceRequest request;
  request.command = command;
  return request;
}

// A complete OpenVPN start request. Node 7 and its name come back in the service log line "OpenVPN
// started for node 7 Tokyo 1".
ServiceRequest OpenVpnStart(const std::string& profile) {
  ServiceRequest request = Command("start");
  request.engine = "openvpn";
  request.ovpn = profile;
  request.username = "user";
  request.password = "secret";
  request.nodeId = 7;
  request.nodeName = "Tokyo 1";
  return request;
}

// The process id plus a per-process counter keeps pipe names apart across fixtures and concurrent
// test processes; for example, pid 1234 gives ...-1234-0 and then ...-1234-1.
std::string UniquePipeName() {
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\TavrixVpnSvc-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

// This process's token user SID ("" when it cannot be read).
std::string OwnSid() {
  // The token is only queried; it is closed once the SID has been copied out.
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const std::string sid = platform::IdentityOfToken(token).sid;
  ::CloseHandle(token);
  return sid;
}

// Matches by image name alone, so the engine program copied in as openvpn.exe counts, and so does
// any other process with that name.
bool EngineProcessRunning() {
  return platform::AnyRunningProcess([](std::string_view name) { return name == "openvpn.exe"; });
}

// TavrixVpnSvc.exe --console from a folder of its own (with the fake engine
// as openvpn\bin\openvpn.exe), on a pipe of its own, its runtime folder in a
// private LocalAppData.
class ConsoleService : public ::testing::Test {
 protected:
  // serviceFolder holds the copied service and its engine; data stands in as XDG_DATA_HOME, so the
  // console runtime folder is data\TavrixVpnDebug.
  TempFolder serviceFolder;
  TempFolder data;
  const std::string pipe = UniquePipeName();
  std::unique_ptr<platform::ProcessHandle> service;

  // The service is copied rather than run in place so that the first entry of its engine search
  // list, openvpn\bin\openvpn.exe beside the executable, is the test engine. The 2000 ms request
  // read bound is the time the silent-client test waits out.
  void SetUp() override {
    const std::string bin = wintest::ProgramFolder();
    wintest::CopyProgram(bin + "\\" + TAVRIX_SERVICE_EXE, serviceFolder / "TavrixVpnSvc.exe");
    wintest::MakeFolder(serviceFolder / "openvpn\\bin");
    wintest::CopyProgram(bin + "\\" + TAVRIX_FAKE_OPENVPN,
                         serviceFolder / "openvpn\\bin\\openvpn.exe");
    platform::SpawnOptions options;
    options.executable = serviceFolder / "TavrixVpnSvc.exe";
    options.arguments = {"--console"};
    options.workingDirectory = serviceFolder.path();
    options.extraEnvironment = {"TAVRIX_PIPE_PATH=" + pipe, "XDG_DATA_HOME=" + data.path(),
                                "TAVRIX_ENGINE_POLL_MS=50", "TAVRIX_REQUEST_READ_MS=2000"};
    auto spawned = platform::SpawnProcess(options);
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    service = std::move(spawned.value());
    // The pipe appears some time after the spawn; polling status until it answers keeps the tests
    // from seeing transport errors.
    ASSERT_TRUE(wintest::WaitUntil([&] { return Send(Command("status")).ok; }))
        << "the console service never answered on " << pipe;
  }

  // A stop is sent first so the service ends the engine and removes its runtime files itself. Its
  // result is ignored because the service may already be gone. Only then is the console process
  // ended.
  void TearDown() override {
    if (service) {
      (void)wintest::SendRequest(pipe, Command("stop"));
      service->Terminate(std::chrono::milliseconds(0), std::chrono::seconds(5));
    }
  }

  // A transport failure becomes ok=false with status "transport" and the transport error as
  // message. Tests can then compare status and message the same way for both kinds of failure.
  ServiceResponse Send(const ServiceRequest& request) {
    auto answer = wintest::SendRequest(pipe, request);
    if (!answer.ok()) return {false, "transport", answer.error()};
    return answer.value();
  }

  // Paths inside the console-mode runtime folder under the private data folder.
  std::string RuntimeFile(const std::string& name) { return data / ("TavrixVpnDebug\\" + name); }
  std::string ServiceLog() { return ReadFile(RuntimeFile("service.log")); }
};

// Commands are matched case-sensitively, so "Start" is unknown. An unsupported engine is named in
// the reply, and every log line ends in CR LF.
TEST_F(ConsoleService, StatusAndUnknownCommands) {
  ServiceResponse status = Send(Command("status"));
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.status, "disconnected");
  EXPECT_EQ(status.message, "");
  ServiceResponse capitals = Send(Command("Start"));
  EXPECT_FALSE(capitals.ok);
  EXPECT_EQ(capitals.status, "error");
  EXPECT_EQ(capitals.message, "Unknown VPN command: Start");
  ServiceRequest other = OpenVpnStart(kProfile);
  other.engine = "wireguard";
  EXPECT_EQ(Send(other).message, "Unsupported VPN engine: wireguard");
  const std::string log = ServiceLog();
  EXPECT_NE(log.find("Console pipe server started.\r\n"), std::string::npos) << log;
  // The request line carries the default node id 0 and ends in a space, with nothing after it.
  EXPECT_NE(log.find("Received request command=status node=0 \r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Responding status=disconnected ok=true message=\r\n"), std::string::npos);
}

TEST_F(ConsoleService, StartRefusedByTheGateChangesNothing) {
  // A profile with an up directive is refused before anything is written: no credentials file, no
  // stored profile, and the status stays disconnected.
  ServiceResponse refused = Send(OpenVpnStart(std::string(kProfile) + "up C:\\\\evil.bat\r\n"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.status, "error");
  EXPECT_NE(refused.message.find("up"), std::string::npos) << refused.message;
  EXPECT_FALSE(wintest::FileExists(RuntimeFile("auth-console.txt")));
  EXPECT_FALSE(wintest::FileExists(RuntimeFile("current-console.ovpn")));
  EXPECT_EQ(Send(Command("status")).status, "disconnected");
}

TEST_F(ConsoleService, StartWithTheEngineThenStop) {
  // A successful start returns connected only once the engine is running.
  ServiceResponse started = Send(OpenVpnStart(kProfile));
  ASSERT_TRUE(started.ok) << started.message;
  EXPECT_EQ(started.status, "connected");
  EXPECT_EQ(started.message, "OpenVPN connected.");
  EXPECT_TRUE(EngineProcessRunning());
  // The credentials file is the user name and password on two lines, each ending in LF only.
  EXPECT_EQ(ReadFile(RuntimeFile("auth-console.txt")), "user\nsecret\n");
  const std::string profile = ReadFile(RuntimeFile("current-console.ovpn"));
  EXPECT_EQ(profile.find('\r'), std::string::npos) << profile;
  EXPECT_NE(profile.find("auth-user-pass"), std::string::npos) << profile;
  EXPECT_EQ(Send(Command("status")).status, "connected");
  EXPECT_NE(ServiceLog().find("OpenVPN started for node 7 Tokyo 1\r\n"), std::string::npos);
  // Each request is logged with the caller's pid and its token's user SID.
  const std::string caller = OwnSid();
  ASSERT_FALSE(caller.empty());
  EXPECT_NE(ServiceLog().find("Client connected pid=" + std::to_string(::GetCurrentProcessId()) +
                              " user=" + caller),
            std::string::npos)
      << ServiceLog();

  // Stop ends the engine and removes the credentials and pid files. A second stop, with nothing
  // running, gives the same reply.
  ServiceResponse stopped = Send(Command("stop"));
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(stopped.status, "disconnected");
  EXPECT_EQ(stopped.message, "VPN stopped.");
  EXPECT_FALSE(EngineProcessRunning());
  EXPECT_FALSE(wintest::FileExists(RuntimeFile("auth-console.txt")));
  EXPECT_FALSE(wintest::FileExists(RuntimeFile("vpn.pid")));
  EXPECT_EQ(Send(Command("status")).status, "disconnected");
  EXPECT_EQ(Send(Command("stop")).message, "VPN stopped.");
}

TEST_F(ConsoleService, EngineFailureAnswersWithItsLog) {
  ServiceRequest request = OpenVpnStart(kProfile);
  // The engine in this build logs a fatal error and exits when the user name is "fail". The
  // service's reply then carries that log text, and the credentials file is removed again.
  request.username = "fail";
  ServiceResponse failed = Send(request);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.status, "error");
  EXPECT_NE(failed.message.find("Exiting due to fatal error"), std::string::npos) << failed.message;
  EXPECT_FALSE(wintest::FileExists(RuntimeFile("auth-console.txt")));
  EXPECT_EQ(Send(Command("status")).status, "disconnected");
}

// As many clients as instances, each asking again and again: a client that
// finds every instance busy (its own being recycled) waits for a free one, and
// every request is answered.
TEST_F(ConsoleService, FourClientsAtOnce) {
  // One client per pipe instance, each sending ten requests, so 40 answers are expected when
  // kPipeInstances is 4.
  constexpr int kClients = platform::kPipeInstances;
  constexpr int kRequests = 10;
  std::atomic<int> answered{0};
  // Each thread writes only its own slot, so the vector needs no lock; answered is atomic because
  // all threads add to it.
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      for (int k = 0; k < kRequests; ++k) {
        ServiceResponse r = Send(Command("status"));
        if (r.ok && r.status == "disconnected") {
          ++answered;
        } else {
          failures[i] = r.message;
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(answered.load(), kClients * kRequests);
}

// A client that connects and says nothing holds one instance until the
// request bound; the others are served meanwhile, and it gets the time-out.
TEST_F(ConsoleService, SilentClientIsAnsweredAfterTheBoundWithoutHoldingOthers) {
  // The pipe is opened but nothing is written, so this client holds one instance while the service
  // waits for its request.
  platform::OpenPipeOptions options;
  options.pipeName = pipe;
  auto silent = platform::OpenServicePipe(options);
  ASSERT_TRUE(silent.ok()) << silent.error();
  // These three requests are served on other instances while the silent client is still waiting.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Send(Command("status")).status, "disconnected");
  unsigned char header[4];
  // The read blocks until the service's request read bound runs out. The body length is then taken
  // from the first two header bytes, low byte first.
  ASSERT_TRUE(platform::ReadClientPipe(silent.value().get(), header, 4).ok());
  std::string body(header[0] | (header[1] << 8), '\0');
  ASSERT_TRUE(platform::ReadClientPipe(silent.value().get(), body.data(), body.size()).ok());
  ServiceResponse answer;
  ASSERT_TRUE(protocol::DecodeResponse(body, answer).ok());
  EXPECT_FALSE(answer.ok);
  // The time-out reply carries the system text for WAIT_TIMEOUT.
  EXPECT_EQ(answer.message, WindowsErrorText(WAIT_TIMEOUT));
}

// Each block uses its own connection, because the service answers and ends a connection after one
// request.
TEST_F(ConsoleService, OversizedAndMalformedRequests) {
  platform::OpenPipeOptions options;
  options.pipeName = pipe;
  {
    auto client = platform::OpenServicePipe(options);
    ASSERT_TRUE(client.ok()) << client.error();
    const auto header = protocol::FrameHeader(0);
    // Read low byte first, the length is 0x00400001; only this header is sent, and the service
    // answers from the length alone.
    const unsigned char tooLarge[4] = {0x01, 0x00, 0x40, 0x00};  // 4194305
    (void)header;
    ASSERT_TRUE(platform::WriteClientPipe(client.value().get(), tooLarge, 4).ok());
    unsigned char size[4];
    ASSERT_TRUE(platform::ReadClientPipe(client.value().get(), size, 4).ok());
    std::string body(size[0] | (size[1] << 8), '\0');
    ASSERT_TRUE(platform::ReadClientPipe(client.value().get(), body.data(), body.size()).ok());
    ServiceResponse answer;
    ASSERT_TRUE(protocol::DecodeResponse(body, answer).ok());
    EXPECT_EQ(answer.message, "VPN request is too large.");
  }
  {
    auto client = platform::OpenServicePipe(options);
    ASSERT_TRUE(client.ok()) << client.error();
    // The second line has no '=', so decoding fails; the reply carries the decoder's message and
    // the log records it.
    const std::string malformed = "command=status\nno equals sign\n";
    const auto header = protocol::FrameHeader(malformed.size());
    ASSERT_TRUE(platform::WriteClientPipe(client.value().get(), header.data(), 4).ok());
    ASSERT_TRUE(
        platform::WriteClientPipe(client.value().get(), malformed.data(), malformed.size()).ok());
    unsigned char size[4];
    ASSERT_TRUE(platform::ReadClientPipe(client.value().get(), size, 4).ok());
    std::string body(size[0] | (size[1] << 8), '\0');
    ASSERT_TRUE(platform::ReadClientPipe(client.value().get(), body.data(), body.size()).ok());
    ServiceResponse answer;
    ASSERT_TRUE(protocol::DecodeResponse(body, answer).ok());
    EXPECT_EQ(answer.message, "Malformed protocol line");
  }
  EXPECT_NE(ServiceLog().find("DecodeRequest failed: Malformed protocol line\r\n"),
            std::string::npos);
}

// The host's side: a missing pipe launches the portable service once; a pipe
// that never appears ends with the busy text after six attempts.
TEST(PipeClient, MissingServiceProgramAndMissingPipe) {
  // With a service path given but no file there, the error names that path. With no path, nothing
  // is launched, and the open ends with the busy text.
  TempFolder folder;
  platform::OpenPipeOptions options;
  options.pipeName = UniquePipeName();
  options.serviceExecutable = folder / "TavrixVpnSvc.exe";
  auto missing = platform::OpenServicePipe(options);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Unable to locate " + (folder / "TavrixVpnSvc.exe"));
  options.serviceExecutable.clear();
  auto absent = platform::OpenServicePipe(options);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), "The VPN service named pipe is busy.");
}

TEST(PipeClient, LaunchesThePortableServiceWhenThePipeIsMissing) {
  TempFolder folder;
  TempFolder data;
  const std::string pipe = UniquePipeName();
  wintest::CopyProgram(wintest::ProgramFolder() + "\\" + TAVRIX_SERVICE_EXE,
                       folder / "TavrixVpnSvc.exe");
  // The launched service inherits these variables, so it serves this test's pipe and keeps its
  // runtime folder in the temporary data folder.
  wintest::ScopedEnv env{{"TAVRIX_PIPE_PATH", pipe}, {"XDG_DATA_HOME", data.path()}};
  // The log lambda captures nothing, so it writes to a static vector, which is cleared before use.
  static std::vector<std::string> lines;
  lines.clear();
  platform::OpenPipeOptions options;
  options.pipeName = pipe;
  options.serviceExecutable = folder / "TavrixVpnSvc.exe";
  options.log = [](const std::string& line) { lines.push_back(line); };
  auto opened = platform::OpenServicePipe(options);
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_GE(lines.size(), 2u);
  // The first attempt fails with error 2, file not found, because the pipe does not exist yet;
  // that failure is what triggers the launch.
  EXPECT_EQ(lines[0].rfind("OpenServicePipe attempt=1 error=2 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Launching portable VPN service from " + (folder / "TavrixVpnSvc.exe"));
  // Closing the opened connection frees that instance before a separate request is sent.
  opened.value().reset();
  auto answer = wintest::SendRequest(pipe, Command("status"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, "disconnected");
  // The portable service keeps running after its launcher; end it here.
  auto ids =
      platform::AnyRunningProcess([](std::string_view name) { return name == "TavrixVpnSvc.exe"; });
  EXPECT_TRUE(ids);
  ::system("taskkill /f /im TavrixVpnSvc.exe >NUL 2>&1");
}

// The command line outside the service control manager.
TEST(CommandLine, UsageAndServiceOutsideTheManager) {
  // Both an empty argument list and --help print the usage text and exit with 0.
  const std::string exe = wintest::ProgramFolder() + "\\" + TAVRIX_SERVICE_EXE;
  TempFolder folder;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
    platform::SpawnOptions options;
    options.executable = exe;
    options.arguments = args;
    options.stdoutPath = folder / "out.txt";
    auto spawned = platform::SpawnProcess(options);
    ASSERT_TRUE(spawned.ok());
    ASSERT_TRUE(spawned.value()->WaitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(spawned.value()->exitCode(), 0);
    // The C runtime's text mode writes each line feed as CR LF.
    std::string out = ReadFile(folder / "out.txt");
    // The CR bytes are removed before the usage text is compared.
    std::erase(out, '\r');
    EXPECT_EQ(out.rfind("TavrixVpnSvc commands:\n  --install    Register the Windows service\n", 0),
              0u)
        << out;
  }
  platform::SpawnOptions options;
  options.executable = exe;
  // --service run directly, outside the service control manager, exits with 1.
  options.arguments = {"--service"};
  auto spawned = platform::SpawnProcess(options);
  ASSERT_TRUE(spawned.ok());
  ASSERT_TRUE(spawned.value()->WaitForExit(std::chrono::seconds(30)));
  EXPECT_EQ(spawned.value()->exitCode(), 1);
}

// Returns -1 when the spawn fails or the process does not exit within 60 seconds, which keeps it
// apart from the 0 and 1 the tests expect.
int RunService(const std::string& exe, const std::string& command) {
  platform::SpawnOptions options;
  options.executable = exe;
  options.arguments = {command};
  auto spawned = platform::SpawnProcess(options);
  if (!spawned.ok() || !spawned.value()->WaitForExit(std::chrono::seconds(60))) return -1;
  return spawned.value()->exitCode();
}

// Install, start, ask, stop and remove through the service control manager
// (Wine's services.exe under Wine).
TEST(ServiceManager, InstallStartStopUninstall) {
  // Installing and removing a service needs full access to the service control manager; without it
  // the test is skipped rather than failed.
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) {
    GTEST_SKIP() << "no service control manager with full access here: "
                 << WindowsErrorText(::GetLastError());
  }
  ::CloseServiceHandle(manager);
  TempFolder folder;
  const std::string exe = folder / "TavrixVpnSvc.exe";
  wintest::CopyProgram(wintest::ProgramFolder() + "\\" + TAVRIX_SERVICE_EXE, exe);
  // Uninstall, stop and start are all expected to give 0 when there is nothing to do, except start
  // after uninstall, which gives 1.
  ASSERT_EQ(RunService(exe, "--uninstall"), 0);  // never installed, or left over
  ASSERT_EQ(RunService(exe, "--install"), 0);
  ASSERT_EQ(RunService(exe, "--install"), 0);  // again: the command line is updated
  EXPECT_EQ(RunService(exe, "--stop"), 0);     // installed, not running
  ASSERT_EQ(RunService(exe, "--start"), 0);
  EXPECT_EQ(RunService(exe, "--start"), 0);  // already running
  // With no TAVRIX_PIPE_PATH set, the installed service listens on this default pipe name.
  const std::string pipe = "\\\\.\\pipe\\TavrixVpnSvc";
  ServiceResponse status;
  const bool answered = wintest::WaitUntil([&] {
    auto r = wintest::SendRequest(pipe, Command("status"));
    if (r.ok()) status = r.value();
    return r.ok();
  });
  EXPECT_TRUE(answered) << "the service never answered on " << pipe;
  EXPECT_EQ(status.status, "disconnected");
  EXPECT_EQ(RunService(exe, "--stop"), 0);
  // After --stop, the test waits until the pipe stops answering, which shows the service has
  // ended.
  EXPECT_TRUE(
      wintest::WaitUntil([&] { return !wintest::SendRequest(pipe, Command("status")).ok(); }));
  EXPECT_EQ(RunService(exe, "--uninstall"), 0);
  EXPECT_EQ(RunService(exe, "--uninstall"), 0);
  EXPECT_EQ(RunService(exe, "--start"), 1);  // nothing to start any more
}

}  // namespace
}  // namespace tavrix
