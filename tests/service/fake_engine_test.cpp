// The real service binary, in console mode on a private socket and runtime
// folder, running fake engines placed next to it, with the probes answered by
// a local HTTPS server.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "hostile_configs.h"
#include "notify_socket.h"
#include "platform/local_socket.h"
#include "probe_server.h"
#include "response_printer.h"
#include "service_process.h"
#include "test_pki.h"

namespace tavrix::test {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;

// Splits text at line feeds. A final line feed does not produce an empty last entry, and empty
// text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One exchange made by a child process running as `uid` (root only).
Result<ServiceResponse> ExchangeAs(uid_t uid, const std::string& socketPath,
                                   const ServiceRequest& request) {
  // The child runs the exchange as another user and sends the encoded response back through the
  // pipe. The parent then decodes it, so the parent itself never changes identity.
  int fds[2];
  if (::pipe(fds) != 0) return Status::Fail("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Supplementary groups are dropped and the gid is set before the uid, because once the uid is
    // no longer root the process may not change groups. The uid number is also used as the gid,
    // and any failure exits with code 2.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    auto r = Exchange(socketPath, request);
    // On failure nothing is written, and exit code 1 tells the parent that the exchange failed.
    const std::string out = r.ok() ? protocol::EncodeResponse(r.value()) : "";
    [[maybe_unused]] auto n = ::write(fds[1], out.data(), out.size());
    ::_exit(r.ok() ? 0 : 1);
  }
  ::close(fds[1]);
  std::string body;
  char buffer[4096];
  // The parent closed its own write end, so this loop ends at EOF once the child exits. Reading
  // before waitpid also keeps the child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) body.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal or any non-zero exit counts as a failed exchange.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Status::Fail("exchange failed");
  ServiceResponse response;
  if (Status s = protocol::DecodeResponse(body, response); !s.ok()) return s;
  return response;
}

// Alive and not a zombie (an orphaned engine may wait a while to be reaped).
bool ProcessAlive(pid_t pid) {
  // The state letter follows the ") " that closes the command name. rfind is used because the name
  // itself may contain ')'. For "123 (sleep) S ..." the close is at index 10 and the state 'S' is
  // at index 12. An empty read, as for a pid with no /proc entry, yields false.
  if (pid <= 0) return false;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Starts a local HTTPS probe server signed by the shared test PKI. It copies the service binary
// into a fresh "svc" folder, so each test places fake engines beside the binary in the folders the
// service searches.
class FakeEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto& pki = TestPki::Shared();
    probe_ = std::make_unique<ProbeServer>(pki.probeCert(), pki.probeKey());
    // Start returns the bound port, so a value above zero means the probe server is listening.
    ASSERT_GT(probe_->Start("127.0.0.1"), 0);
    serviceDir_ = root_ / "svc";
    ::mkdir(serviceDir_.c_str(), 0755);
    CopyExecutable(TAVRIX_SERVICE_BINARY_PATH, serviceDir_ + "/TavrixVpnSvc");
    // An empty control file makes the fake engine use its defaults until Control writes one.
    WriteFile(control_, "");
  }

  void TearDown() override {
    // Sends a stop first, so the service ends its engine before reset ends the service. Without it
    // the engine would outlive the test.
    if (service_) (void)Exchange(service_->socketPath(), Request("stop"));
    service_.reset();
  }

  void InstallOpenVpn() {
    ::mkdir((serviceDir_ + "/openvpn").c_str(), 0755);
    ::mkdir((serviceDir_ + "/openvpn/bin").c_str(), 0755);
    // The fake engine is copied in as openvpn/bin/openvpn next to the service binary. It acts as
    // OpenVPN because the service passes it --config.
    CopyExecutable(TAVRIX_FAKE_ENGINE_PATH, serviceDir_ + "/openvpn/bin/openvpn");
  }
  void InstallSingBox() {
    ::mkdir((serviceDir_ + "/sing-box").c_str(), 0755);
    CopyExecutable(TAVRIX_FAKE_ENGINE_PATH, serviceDir_ + "/sing-box/sing-box");
  }

  // try_emplace keeps any value a test passes. Only missing keys get the defaults: probe hosts and
  // port aimed at the local server, its CA, a 3000 ms stop bound, and the fake engine's control
  // file.
  void StartService(std::map<std::string, std::string> env = {},
                    const std::string& mode = "--console") {
    env.try_emplace("TAVRIX_PROBE_HOST_A", "localhost");
    env.try_emplace("TAVRIX_PROBE_HOST_B", "127.0.0.1");
    env.try_emplace("TAVRIX_PROBE_PORT", std::to_string(probe_->port()));
    env.try_emplace("TAVRIX_PROBE_CA_FILE", TestPki::Shared().ca());
    env.try_emplace("TAVRIX_ENGINE_STOP_MS", "3000");
    env.try_emplace("FAKE_ENGINE_CONTROL", control_);
    service_ =
        std::make_unique<ServiceProcess>(root_.path(), env, serviceDir_ + "/TavrixVpnSvc", mode);
  }

  void Control(const std::string& text) {
    // Appends the record key to every control text, so each engine start adds one line to record_.
    WriteFile(control_, text + "\nrecord=" + record_ + "\n");
  }

  static ServiceRequest Request(const std::string& command) {
    ServiceRequest r;
    r.command = command;
    return r;
  }
  // A start request with fixed credentials. The password is chosen so the test can check that it
  // never appears in the service log.
  static ServiceRequest OpenVpnStart(const std::string& profile) {
    ServiceRequest r = Request("start");
    r.engine = "openvpn";
    r.ovpn = profile;
    r.username = "user-7";
    r.password = "s3cret-pass";
    r.nodeId = 7;
    r.nodeName = "Tokyo 1";
    return r;
  }
  static ServiceRequest SingBoxStart(const std::string& config) {
    ServiceRequest r = Request("start");
    r.engine = "sing_box";
    r.config = config;
    r.protocol = "vless";
    r.nodeId = 9;
    return r;
  }

  // After a failed exchange the expectation fails and an empty response is returned, so the test
  // goes on to report further mismatches.
  ServiceResponse Send(const ServiceRequest& request) {
    auto r = Exchange(service_->socketPath(), request);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : ServiceResponse{};
  }
  std::string Status() { return Send(Request("status")).status; }
  std::string Runtime(const std::string& name) const { return service_->runtimeDir() + "/" + name; }
  // atoi reads the leading pid of the "pid start-time" text and gives 0 when the file is missing.
  // ProcessAlive treats 0 as not alive.
  pid_t EnginePid() const {
    return static_cast<pid_t>(std::atoi(ReadFile(Runtime("vpn.pid")).c_str()));
  }

  TempDir root_;
  std::string serviceDir_;
  // Declared after root_, so the temporary folder exists when these paths are built from it.
  std::string control_ = root_ / "control";
  std::string record_ = root_ / "record";
  std::unique_ptr<ProbeServer> probe_;
  std::unique_ptr<ServiceProcess> service_;
};

// CRLF lines in which auth-user-pass has no file. The written profile below uses LF and replaces
// this directive with the service's own line.
constexpr char kProfile[] = "client\r\ndev tun\r\nauth-user-pass\r\nremote 192.0.2.1 1194\r\n";

TEST_F(FakeEngineTest, OpenVpnConnectsAfterTheProbesAndStopCleansUp) {
  InstallOpenVpn();
  StartService();
  Control("openvpn=connect");
  ServiceResponse r = Send(OpenVpnStart(kProfile));
  EXPECT_EQ(r, (ServiceResponse{true, "connected", "OpenVPN connected."}));
  // Exactly one request reached probe host A during the start.
  EXPECT_EQ(probe_->hitsA.load(), 1);
  EXPECT_EQ(Status(), "connected");

  // The fixed command line, from the service's folder, without OPENSSL_MODULES.
  const auto starts = Lines(ReadFile(record_));
  ASSERT_EQ(starts.size(), 1u);
  // The recorded start line lists argv joined by "|", then the working directory and
  // OPENSSL_MODULES. Here the directory is the service's folder and OPENSSL_MODULES is empty.
  EXPECT_EQ(starts[0], serviceDir_ + "/openvpn/bin/openvpn|--config|" +
                           Runtime("current-console.ovpn") +
                           "|--auth-nocache|--providers|legacy|default|--log-append|" +
                           Runtime("openvpn.log") + "|cwd=" + serviceDir_ + "|OPENSSL_MODULES=");
  // The credentials file is readable by its owner only, and it holds the username and password on
  // two lines.
  struct stat st {};
  ASSERT_EQ(::stat(Runtime("auth-console.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(Runtime("auth-console.txt")), "user-7\ns3cret-pass\n");
  // The engine reads the profile as the gate read it, the service's lines after it.
  EXPECT_EQ(ReadFile(Runtime("current-console.ovpn")),
            "client\ndev tun\nremote 192.0.2.1 1194\ndata-ciphers-fallback BF-CBC\n"
            "connect-retry-max 3\nping 5\nping-restart 30\npersist-tun\nauth-user-pass " +
                Runtime("auth-console.txt") + "\n");
  // EnginePid is read while the engine runs. After the stop below the pid file is gone, so the pid
  // is kept here for the liveness wait.
  const pid_t engine = EnginePid();
  EXPECT_TRUE(ProcessAlive(engine));
  EXPECT_NE(service_->serviceLog().find("OpenVPN started for node 7 Tokyo 1"), std::string::npos);
  EXPECT_EQ(service_->serviceLog().find("s3cret-pass"), std::string::npos);

  // The stop waits for the engine to die, removes the credentials, profile and pid files, and
  // keeps openvpn.log.
  EXPECT_EQ(Send(Request("stop")), (ServiceResponse{true, "disconnected", "VPN stopped."}));
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(engine); }));
  for (const char* gone : {"auth-console.txt", "current-console.ovpn", "vpn.pid"}) {
    EXPECT_FALSE(FileExists(Runtime(gone))) << gone;
  }
  EXPECT_TRUE(FileExists(Runtime("openvpn.log")));

  // A bundled engine with its own provider modules gets OPENSSL_MODULES.
  WriteFile(serviceDir_ + "/openvpn/bin/legacy.so", "");
  EXPECT_TRUE(Send(OpenVpnStart(kProfile)).ok);
  const auto again = Lines(ReadFile(record_));
  ASSERT_EQ(again.size(), 2u);
  // The second start appended a second record line, and that line is the one checked.
  EXPECT_TRUE(again[1].ends_with("|OPENSSL_MODULES=" + serviceDir_ + "/openvpn/bin")) << again[1];
}

// With route-nopull no probe request is sent, so the failing 503 answers are never seen and the
// start still succeeds.
TEST_F(FakeEngineTest, RouteNopullConnectsWithoutProbeTraffic) {
  InstallOpenVpn();
  StartService();
  Control("openvpn=connect");
  probe_->statusA = 503;
  probe_->statusB = 503;
  ServiceResponse r = Send(OpenVpnStart("client\nroute-nopull\nauth-user-pass\n"));
  EXPECT_EQ(r, (ServiceResponse{true, "connected", "OpenVPN connected."}));
  EXPECT_EQ(probe_->hitsA.load() + probe_->hitsB.load(), 0);
}

// Each failure makes the start return an error that quotes the engine's log. After it, the status
// is disconnected and no credentials or pid file remain.
TEST_F(FakeEngineTest, OpenVpnFailuresEndTheStartAndLeaveNoEngine) {
  InstallOpenVpn();
  StartService();
  struct Case {
    const char* control;
    // Either a fixed sentence, or the start of the first log line the fake engine writes, which
    // shows that the log tail is quoted.
    const char* messageStart;  // the answer starts with this
    const char* logLine;       // and carries this line of the engine's log
    int probeStatus;
  };
  const Case cases[] = {
      {"openvpn=exit", "OpenVPN exited before connecting.\n", "fake engine giving up early", 204},
      {"openvpn=auth_failed", "2026-01-01 00:00:00 OpenVPN", "AUTH_FAILED", 204},
      {"openvpn=tls_error", "2026-01-01 00:00:00 OpenVPN", "TLS Error", 204},
      {"openvpn=options_error", "2026-01-01 00:00:00 OpenVPN", "Options error: Unrecognized", 204},
      {"openvpn=connect", "OpenVPN started, but tunnel connectivity checks failed.", "", 404},
  };
  for (const Case& c : cases) {
    // Marks failures with the current control text.
    SCOPED_TRACE(c.control);
    Control(c.control);
    probe_->statusA = c.probeStatus;
    probe_->statusB = c.probeStatus;
    ServiceResponse r = Send(OpenVpnStart(kProfile));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, "error");
    EXPECT_TRUE(r.message.starts_with(c.messageStart)) << r.message;
    EXPECT_NE(r.message.find(c.logLine), std::string::npos) << r.message;
    EXPECT_EQ(Status(), "disconnected");
    EXPECT_FALSE(FileExists(Runtime("auth-console.txt")));
    EXPECT_FALSE(FileExists(Runtime("vpn.pid")));
  }
}

// A 700 ms wait bound lets the hanging engine time out quickly. "(fake)" comes from the fake
// engine's first log line, which shows that the tail is quoted in the message.
TEST_F(FakeEngineTest, HungEngineTimesOutWithItsLogTail) {
  InstallOpenVpn();
  StartService({{"TAVRIX_ENGINE_WAIT_MS", "700"}});
  Control("openvpn=hang");
  ServiceResponse r = Send(OpenVpnStart(kProfile));
  EXPECT_EQ(r.status, "error");
  EXPECT_TRUE(r.message.starts_with("Timed out waiting for OpenVPN to connect.\n")) << r.message;
  EXPECT_NE(r.message.find("(fake)"), std::string::npos);
  EXPECT_EQ(Status(), "disconnected");
}

// The fake engine writes 1000 lines of 101 bytes, 101000 bytes in all, before the marker. So the
// service must find the marker past the first 64 KiB, or the start would fail.
TEST_F(FakeEngineTest, MarkerBeyondTheFirst64KiBIsStillSeen) {
  InstallOpenVpn();
  StartService();
  Control("openvpn=noise_then_connect");
  EXPECT_TRUE(Send(OpenVpnStart(kProfile)).ok);
}

// A pushed route refused by a profile that has route-nopull produces an options error in the log,
// yet the start still succeeds.
TEST_F(FakeEngineTest, PushedOptionTheProfileKeepsOutIsNoFailure) {
  InstallOpenVpn();
  StartService();
  Control("openvpn=pushed_option_refused");
  ServiceResponse r = Send(OpenVpnStart("client\nroute-nopull\nauth-user-pass\n"));
  EXPECT_EQ(r, (ServiceResponse{true, "connected", "OpenVPN connected."})) << r.message;
}

// A connected engine stays in place through refused starts. The pid is unchanged and only one
// start is recorded.
TEST_F(FakeEngineTest, RefusedRequestsLeaveTheRunningEngineAlone) {
  InstallOpenVpn();
  StartService();
  Control("openvpn=connect");
  ASSERT_TRUE(Send(OpenVpnStart(kProfile)).ok);
  const pid_t engine = EnginePid();

  ServiceRequest noPassword = OpenVpnStart(kProfile);
  noPassword.password.clear();
  EXPECT_EQ(Send(noPassword),
            (ServiceResponse{false, "error", "VPN username or password is empty."}));

  ServiceResponse refused = Send(OpenVpnStart(std::string(kProfile) + "up /bin/touch\n"));
  EXPECT_EQ(refused.status, "error");
  EXPECT_EQ(refused.message,
            "OpenVPN profile directive \"up\" on line 5 is not allowed: it is not on the "
            "allow-list of client options.");

  // The sing-box refusal names the JSON path of the inbound type it rejects.
  ServiceResponse json = Send(SingBoxStart(R"({"inbounds": [{"type": "mixed"}]})"));
  EXPECT_EQ(json.status, "error");
  EXPECT_NE(json.message.find("\"inbounds[0].type\""), std::string::npos) << json.message;

  EXPECT_EQ(Status(), "connected");
  EXPECT_EQ(EnginePid(), engine);
  EXPECT_TRUE(ProcessAlive(engine));
  // A single record line means none of the refused requests launched an engine.
  EXPECT_EQ(Lines(ReadFile(record_)).size(), 1u);
}

// Every hostile request is answered with the gate's error before anything is
// stopped, written or launched.
TEST_F(FakeEngineTest, HostileConfigurationsNeverReachAnEngine) {
  // Every hostile profile and document is refused with a message naming the offending item.
  // Nothing is recorded and no runtime file is written. The documents the client builds still
  // connect afterwards.
  InstallOpenVpn();
  InstallSingBox();
  StartService();
  Control("openvpn=connect\nrun=connect");
  for (const auto& [profile, named] : HostileProfiles()) {
    ServiceResponse r = Send(OpenVpnStart(profile));
    EXPECT_EQ(r.status, "error") << profile;
    EXPECT_NE(r.message.find(named), std::string::npos) << profile << "\n" << r.message;
  }
  for (const auto& [document, named] : HostileDocuments()) {
    ServiceResponse r = Send(SingBoxStart(document));
    EXPECT_EQ(r.status, "error") << document;
    EXPECT_NE(r.message.find(named), std::string::npos) << document << "\n" << r.message;
  }
  // No engine start was recorded for any hostile request.
  EXPECT_EQ(ReadFile(record_), "");
  for (const char* file : {"current-console.ovpn", "auth-console.txt", "current-console.json"}) {
    EXPECT_FALSE(FileExists(Runtime(file))) << file;
  }
  // What the client builds still gets through.
  EXPECT_EQ(Send(OpenVpnStart(ProviderProfile(7500))).message, "OpenVPN connected.");
  EXPECT_EQ(Send(SingBoxStart(BuilderDocument())).message, "sing-box connected.");
}

// What a hostile user or vendor API sends is refused, or harmless in what the
// engine reads: the engine gets the gate's own writing, never the caller's text.
TEST_F(FakeEngineTest, WhatTheEngineReadsIsWhatTheGateJudged) {
  // Some profiles are refused outright. For the one that is accepted, the file the engine reads is
  // checked for traces of the caller's text.
  InstallOpenVpn();
  InstallSingBox();
  StartService();
  Control("openvpn=connect\nrun=connect");
  struct Refused {
    std::string profile;
    std::string named;
  };
  for (const Refused& c : std::vector<Refused>{
           {"client\nremote 192.0.2.1 1194 tcp-server\n", "\"remote\""},
           {"client\nhttp-proxy-option CUSTOM-HEADER X-Any value\n", "\"http-proxy-option\""},
           {"client\npush-peer-info\n", "\"push-peer-info\""}}) {
    ServiceResponse r = Send(OpenVpnStart(c.profile));
    EXPECT_EQ(r.status, "error") << c.profile;
    EXPECT_NE(r.message.find(c.named), std::string::npos) << r.message;
  }
  // A credentials line after a byte-order mark is the service's own line.
  ASSERT_TRUE(Send(OpenVpnStart("\xEF\xBB\xBF"
                                "auth-user-pass /etc/shadow\nclient\n"))
                  .ok);
  const std::string profile = ReadFile(Runtime("current-console.ovpn"));
  EXPECT_EQ(profile.find("shadow"), std::string::npos) << profile;
  EXPECT_EQ(profile.find("\xEF\xBB\xBF"), std::string::npos) << profile;
  // A comment that ends at a carriage return for one reader and at the line
  // feed for another is no JSON.
  const std::string smuggling =
      "{\"outbounds\":[{\"type\":\"direct\",\"tag\":\"a\"}],//\r\"log\":{\"output\":\"/etc/x\"}\n}";
  EXPECT_EQ(Send(SingBoxStart(smuggling)),
            (ServiceResponse{false, "error", "sing-box configuration is not valid JSON."}));
}

// The service is killed with its engine still running. The next service reports disconnected, and
// its stop finds the leftover engine through the pid file and ends it.
TEST_F(FakeEngineTest, EngineLeftByAKilledServiceIsStoppedByTheNextOne) {
  InstallOpenVpn();
  StartService();
  Control("openvpn=connect");
  ASSERT_TRUE(Send(OpenVpnStart(kProfile)).ok);
  const pid_t engine = EnginePid();
  // The service is killed without stopping the engine, so the engine keeps running.
  service_.reset();  // SIGKILL: the engine keeps running
  ASSERT_TRUE(ProcessAlive(engine));

  StartService();
  EXPECT_EQ(Status(), "disconnected");
  EXPECT_TRUE(Send(Request("stop")).ok);
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(engine); }));
}

// Leading and trailing whitespace, keys out of order. The test below checks that the file the
// engine reads is compact with sorted keys.
constexpr char kSingBoxConfig[] =
    "\n  {\"log\": {\"level\": \"info\"}, \"inbounds\": [{\"type\": \"tun\"}], "
    "\"outbounds\": [{\"type\": \"direct\", \"tag\": \"direct\"}]}\n";

// sing-box runs twice, first "check -c" and then "run -c", on the same config path and with the
// sing-box folder as the working directory. The check log is removed once the check passes.
TEST_F(FakeEngineTest, SingBoxIsCheckedThenRunFromItsFolder) {
  InstallSingBox();
  StartService();
  Control("run=connect");
  ServiceResponse r = Send(SingBoxStart(kSingBoxConfig));
  EXPECT_EQ(r, (ServiceResponse{true, "connected", "sing-box connected."}));
  EXPECT_EQ(probe_->hitsA.load(), 1);
  EXPECT_EQ(Status(), "connected");

  const std::string engine = serviceDir_ + "/sing-box/sing-box";
  const std::string config = Runtime("current-console.json");
  const std::string tail = "|cwd=" + serviceDir_ + "/sing-box|OPENSSL_MODULES=";
  EXPECT_EQ(Lines(ReadFile(record_)),
            (std::vector<std::string>{engine + "|check|-c|" + config + tail,
                                      engine + "|run|-c|" + config + tail}));
  // The engine reads the checked document serialised again.
  EXPECT_EQ(ReadFile(config), R"({"inbounds":[{"type":"tun"}],"log":{"level":"info"},)"
                              R"("outbounds":[{"tag":"direct","type":"direct"}]})");
  EXPECT_NE(ReadFile(Runtime("sing-box.log")).find("sing-box started"), std::string::npos);
  // The check's output file is gone once the check has passed.
  EXPECT_FALSE(FileExists(Runtime("sing-box-check.log")));
  EXPECT_NE(service_->serviceLog().find("sing-box started for node 9 protocol=vless"),
            std::string::npos);

  EXPECT_TRUE(Send(Request("stop")).ok);
  EXPECT_FALSE(FileExists(config));
  EXPECT_FALSE(FileExists(Runtime("vpn.pid")));
}

// A 500 ms check bound lets the hanging check time out quickly. Every failure leaves neither the
// config nor the check log behind.
TEST_F(FakeEngineTest, SingBoxFailuresEndTheStartAndLeaveNoEngine) {
  InstallSingBox();
  StartService({{"TAVRIX_ENGINE_CHECK_MS", "500"}});
  struct Case {
    const char* control;
    const char* messageStart;
    const char* contains;
    int probeStatus;
  };
  const Case cases[] = {
      {"check=fail", "sing-box config check failed.\n", "FATAL[0000] decode config", 204},
      {"check=hang", "sing-box config check timed out.", "", 204},
      {"run=fatal", "INFO[0000]", "start service:", 204},
      {"run=panic", "INFO[0000]", "panic: runtime error", 204},
      {"run=exit", "sing-box exited before connecting.\n", "updated default interface", 204},
      {"run=connect", "sing-box started, but tunnel connectivity checks failed.", "", 503},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    Control(c.control);
    probe_->statusA = c.probeStatus;
    probe_->statusB = c.probeStatus;
    ServiceResponse r = Send(SingBoxStart(kSingBoxConfig));
    EXPECT_EQ(r.status, "error");
    EXPECT_TRUE(r.message.starts_with(c.messageStart)) << r.message;
    EXPECT_NE(r.message.find(c.contains), std::string::npos) << r.message;
    EXPECT_EQ(Status(), "disconnected");
    EXPECT_FALSE(FileExists(Runtime("current-console.json")));
    EXPECT_FALSE(FileExists(Runtime("sing-box-check.log")));
  }
}

// The lookup runs for each request: an engine dropped in (or removed) while
// the service runs is reported at the next request.
TEST_F(FakeEngineTest, EnginesRequestFollowsTheEnginesOnDisk) {
  InstallSingBox();
  StartService();
  // The list is separated by spaces, and sing_box appears because it was installed in the
  // service's folder.
  EXPECT_EQ(Send(Request("engines")), (ServiceResponse{true, "", "openvpn sing_box"}));
  ASSERT_EQ(::unlink((serviceDir_ + "/sing-box/sing-box").c_str()), 0);
  // After the binary is removed, the next request no longer lists sing_box. No restart is needed.
  EXPECT_EQ(Send(Request("engines")), (ServiceResponse{true, "", "openvpn"}));
}

// No engine is installed here. Empty and invalid documents are refused first, and a valid one
// fails only because sing-box is missing. record_ is never created, so no start happened.
TEST_F(FakeEngineTest, SingBoxDocumentsThatStartNothing) {
  StartService();
  Control("run=connect");
  struct Case {
    std::string config;
    std::string message;
  };
  const Case cases[] = {
      {"", "sing-box configuration is empty."},
      {"[{}]", "sing-box configuration is not valid JSON."},
      {"{not json}", "sing-box configuration is not valid JSON."},
      {kSingBoxConfig,
       "sing-box was not found: it is looked for in the service's sing-box folder, "
       "/usr/bin/sing-box and /usr/local/bin/sing-box."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(SingBoxStart(c.config)), (ServiceResponse{false, "error", c.message}));
    EXPECT_FALSE(FileExists(Runtime("current-console.json")));
  }
  EXPECT_FALSE(FileExists(record_));
}

// Silent clients and a start waiting for its engine hold nobody up: status is
// answered at once, and a second start is told the service is busy.
TEST_F(FakeEngineTest, StatusIsAnsweredWhileSilentClientsAndASlowStartWait) {
  // delay_ms=3000 keeps the start waiting for its marker. The ten connections that send nothing
  // must not keep status or a second start waiting.
  InstallOpenVpn();
  StartService();
  Control("openvpn=connect\ndelay_ms=3000");
  std::vector<platform::UniqueFd> silent;
  for (int i = 0; i < 10; ++i) {
    platform::ConnectOutcome c = platform::ConnectLocalSocket(service_->socketPath());
    ASSERT_TRUE(c.fd.valid());
    silent.push_back(std::move(c.fd));
  }
  ServiceResponse started;
  std::thread client([&] { started = Send(OpenVpnStart(kProfile)); });
  // The start runs on another thread, so its engine's pid file is polled until that engine is
  // alive.
  ASSERT_TRUE(WaitUntil([&] { return ProcessAlive(EnginePid()); }));

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Status(), "connecting");
  // A status answer within one second shows that neither the silent clients nor the waiting start
  // block it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  ServiceResponse second = Send(OpenVpnStart(kProfile));
  EXPECT_EQ(second.status, "error");
  EXPECT_EQ(second.message,
            "The VPN service is busy starting a tunnel. Try again when that start has finished.");

  // The first start still completes once the delay ends.
  client.join();
  EXPECT_EQ(started, (ServiceResponse{true, "connected", "OpenVPN connected."}));
  EXPECT_EQ(Status(), "connected");
}

// An engine that restarts its connection after the tunnel was up is
// reconnecting, each restart counted, until it reports success again.
TEST_F(FakeEngineTest, ARestartAfterConnectingIsReconnectingUntilTheEngineIsUpAgain) {
  // After SIGUSR1 the fake engine writes a restart line, waits 1500 ms and writes the success line
  // again. So the status goes from reconnecting with attempt 1 back to connected.
  InstallOpenVpn();
  StartService();
  Control("openvpn=connect\nrestart_ms=1500");
  ASSERT_EQ(Send(OpenVpnStart(kProfile)).status, "connected");
  ::kill(EnginePid(), SIGUSR1);
  ASSERT_TRUE(WaitUntil([&] { return Status() == "reconnecting"; }));
  EXPECT_EQ(Send(Request("status")).message, "OpenVPN is reconnecting (attempt 1).");
  EXPECT_TRUE(WaitUntil([&] { return Status() == "connected"; }));
}

// The engine's word counts only in its own line form, and only with the
// device it opened up.
TEST_F(FakeEngineTest, ConnectedNeedsTheEnginesOwnLineAndAnUpDevice) {
  // The fake engine reports opening a device that does not exist. The success line alone is not
  // enough, and the start fails and leaves nothing running.
  InstallOpenVpn();
  StartService();
  Control("openvpn=connect\ndevice=tavrix-none0");
  ServiceResponse r = Send(OpenVpnStart(kProfile));
  EXPECT_EQ(r.status, "error");
  EXPECT_EQ(r.message,
            "OpenVPN reported a connection, but its tunnel device tavrix-none0 is not up.");
  EXPECT_EQ(Status(), "disconnected");
}

// A tunnel belongs to the user who started it: another user may neither stop
// nor replace it, root may; once its owner has no process left, the next user
// who starts takes it over.
TEST_F(FakeEngineTest, OnlyTheOwnerOrRootChangesTheTunnel) {
  // Acting as other uids needs root. Without it the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  constexpr uid_t kOwner = 65534;  // nobody
  constexpr uid_t kOther = 65533;  // a throw-away uid with no account
  InstallOpenVpn();
  ::chmod(root_.path().c_str(), 0711);
  NotifySocket notify(root_ / "notify.sock");
  ASSERT_TRUE(notify.bound());
  // Service mode, with readiness reported to the notify socket, is where uid ownership is checked.
  StartService({{"NOTIFY_SOCKET", notify.path()}}, "--service");
  Control("openvpn=connect");
  const std::string socket = service_->socketPath();
  // Each request is made as the given uid, and failures are reported as expectations.
  auto as = [&](uid_t uid, const ServiceRequest& request) {
    auto r = ExchangeAs(uid, socket, request);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : ServiceResponse{};
  };
  const std::string refused =
      "The VPN tunnel was started by another user of this computer; only that user or an "
      "administrator can change it.";

  ASSERT_EQ(as(kOwner, OpenVpnStart(kProfile)).message, "OpenVPN connected.");
  // The owner's session: a process of that user that lives on.
  pid_t session = ::fork();
  if (session == 0) {
    if (::setgid(kOwner) != 0 || ::setuid(kOwner) != 0) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  // kOther may neither stop nor replace kOwner's tunnel, but it may read the status.
  EXPECT_EQ(as(kOther, Request("stop")), (ServiceResponse{false, "error", refused}));
  EXPECT_EQ(as(kOther, OpenVpnStart(kProfile)), (ServiceResponse{false, "error", refused}));
  EXPECT_EQ(as(kOther, Request("status")).status, "connected");
  EXPECT_EQ(as(kOwner, Request("stop")).message, "VPN stopped.");

  ASSERT_EQ(as(kOwner, OpenVpnStart(kProfile)).message, "OpenVPN connected.");
  // The fixture sends as the test process, which is root, so the stop is allowed.
  EXPECT_EQ(Send(Request("stop")).message, "VPN stopped.");  // root may

  // After root's stop no tunnel exists, so kOther may start one. It has no process alive, so
  // kOwner takes it over next.
  ASSERT_EQ(as(kOther, OpenVpnStart(kProfile)).message, "OpenVPN connected.");
  // kOther has no process left: its session is gone, kOwner may take over.
  EXPECT_EQ(as(kOwner, OpenVpnStart(kProfile)).message, "OpenVPN connected.");
  // kOwner now owns the tunnel and has a live session, so kOther is refused.
  EXPECT_EQ(as(kOther, Request("stop")), (ServiceResponse{false, "error", refused}));
  ::kill(session, SIGKILL);
  ::waitpid(session, nullptr, 0);
  // The takeover is logged with the uid of the former owner.
  EXPECT_NE(service_->serviceLog().find("The tunnel of uid 65533 is taken over"),
            std::string::npos);
}

// A stop control while a start waits for its engine: the service reports the
// stop at once and ends the engine; the waiting start fails, then the server ends.
TEST_F(FakeEngineTest, StopControlDuringAStartEndsTheEngineAndTheService) {
  // The engine hangs, so the start waits. The notify socket shows the service's lifecycle messages
  // in order.
  InstallOpenVpn();
  Control("openvpn=hang");
  NotifySocket notify(root_ / "notify.sock");
  ASSERT_TRUE(notify.bound());
  StartService({{"NOTIFY_SOCKET", notify.path()}}, "--service");
  EXPECT_EQ(notify.Next(), "STATUS=Starting");
  EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=Running");

  ServiceResponse started;
  std::thread client([&] { started = Send(OpenVpnStart(kProfile)); });
  ASSERT_TRUE(WaitUntil([&] { return ProcessAlive(EnginePid()); }));
  const pid_t engine = EnginePid();

  ::kill(service_->pid(), SIGTERM);
  EXPECT_EQ(notify.Next(), "STOPPING=1\nSTATUS=Stopping");
  client.join();
  EXPECT_FALSE(started.ok);
  EXPECT_EQ(started.status, "error");
  // rfind with position 0 matches only at the start, so this is a starts-with check.
  EXPECT_EQ(started.message.rfind("OpenVPN exited before connecting.", 0), 0u) << started.message;
  EXPECT_FALSE(ProcessAlive(engine));
  EXPECT_EQ(notify.Next(), "STATUS=Stopped");
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(service_->pid()); }));
  const std::string log = service_->serviceLog();
  EXPECT_NE(log.find("] Service stopped.\r\n"), std::string::npos) << log;
  // In service mode the credentials file is auth.txt, and it is gone once the service has stopped.
  EXPECT_FALSE(FileExists(Runtime("auth.txt")));
  service_.reset();
}

}  // namespace
}  // namespace tavrix::test
