// The VPN channel bridge and the service client against the real service
// binary, against a missing or silent one, and against misbehaving servers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host_test_main.h"
#include "host_test_util.h"
#include "pipe_client.h"
#include "platform/folders.h"
#include "platform/local_socket.h"
#include "pump_until.h"
#include "runner_log.h"
#include "service_process.h"
#include "tavrix/host_contract.h"
#include "temp_dir.h"
#include "vpn_channel_bridge.h"
#include "worker_pool.h"

namespace tavrix::host {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;

// Counts overlapping matches, because each search restarts one byte after the last hit rather than
// after the whole needle: "aa" in "aaa" gives 2. The tests use it on runner log lines, where each
// needle is distinct enough that overlap never arises.
int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

// Every test gets private ProgramData/XDG folders, so the runner log is its own.
class BridgeTest : public ::testing::Test {
 protected:
  // Points the service's ProgramData and XDG folders into this test's temporary folder, and sets
  // TAVRIX_PIPE_PATH to a socket that is never created, so a test that does not override it cannot
  // reach any running service.
  BridgeTest()
      : env_({{"TAVRIX_PROGRAMDATA", root_ / "programdata"},
              {"XDG_DATA_HOME", root_ / "xdg"},
              {"TAVRIX_PIPE_PATH", root_ / "absent.sock"}}) {
    // Only the top folder is made here; the TavrixVpn folder beneath it, which holds runner.log,
    // is left for the code under test to create, and a later test checks the mode it gets.
    platform::MakeDirectory(root_ / "programdata", 0755);
  }

  // Tests search this text for the lines the client writes; an entry in it is the only evidence of
  // retries, launches and what was logged.
  std::string RunnerLogText() const {
    return tavrix::test::ReadFile(root_ / "programdata/TavrixVpn/runner.log");
  }

  // Sends one call over the channel and runs the event loop until it is answered.
  MethodReply Call(const std::string& method, const EncodableValue& args = {}) {
    // The reply is captured by reference and filled by the channel callback; the loop below runs
    // the event loop for up to 15000 ms until that happens.
    std::optional<MethodReply> reply;
    app_.InvokeMethod(method, args, [&](MethodReply r) { reply = std::move(r); });
    tavrix::test::PumpUntil([&] { return reply.has_value(); }, 15000);
    if (!reply) ADD_FAILURE() << method << " was never answered";
    // A call that is never answered yields a NO_ANSWER failure instead of throwing on an empty
    // optional, so the test keeps running and reports the method by name.
    return reply.value_or(MethodReply::Failure("NO_ANSWER", ""));
  }

  // Assigning hostChannel_ destroys any previously installed channel, which lets the engines test
  // install a fresh bridge with a different stub sender on each loop pass.
  void InstallBridge(ServiceSender sender = VpnChannelBridge::DefaultSender()) {
    hostChannel_ = InstallVpnChannelBridge(hub_.host(), std::move(sender));
  }

  // root_ is declared first because env_ and the constructor build paths from it; members are
  // built in declaration order and destroyed in reverse, so the environment is restored before the
  // folder goes away.
  tavrix::test::TempDir root_;
  host::test::ScopedEnv env_;
  engine::MessengerHub hub_;
  // The app-side end of the hub on the VPN channel; Call sends through it, and the bridge answers
  // on the host side installed into hostChannel_.
  engine::MethodChannel app_{hub_.app(), contract::vpn::kChannel};
  std::unique_ptr<engine::MethodChannel> hostChannel_;
};

// The success shape the bridge returns for status and stop, with ok fixed to true.
EncodableValue Map(const std::string& status, const std::string& message) {
  return EncodableMap{{"ok", true}, {"status", status}, {"message", message}};
}

TEST_F(BridgeTest, ServesStatusStopAndStartAgainstTheRealService) {
  tavrix::test::ServiceProcess service(root_.path());
  // Overrides the fixture's absent socket for this test only, so the default sender reaches the
  // service started just above.
  host::test::ScopedEnv pipe({{"TAVRIX_PIPE_PATH", service.socketPath()}});
  InstallBridge();

  MethodReply status = Call("status");
  ASSERT_TRUE(status.IsSuccess()) << status.code << " " << status.message;
  EXPECT_EQ(status.value, Map("disconnected", ""));

  MethodReply connected = Call("isConnected");
  ASSERT_TRUE(connected.IsSuccess());
  EXPECT_EQ(connected.value, EncodableValue(false));

  // The argument is a plain string that stop does not use; the reply must still be the normal
  // stopped map.
  MethodReply stop = Call("stop", EncodableValue("ignored"));
  ASSERT_TRUE(stop.IsSuccess()) << stop.message;
  EXPECT_EQ(stop.value, Map("disconnected", "VPN stopped."));

  // prepare is answered as not implemented rather than as an error.
  EXPECT_TRUE(Call("prepare").IsNotImplemented());

  // No sing-box next to the service and none on this machine.
  MethodReply engines = Call("engines", EncodableValue("ignored"));
  ASSERT_TRUE(engines.IsSuccess()) << engines.code << " " << engines.message;
  // With no sing-box available, the service lists only openvpn.
  EXPECT_EQ(engines.value, EncodableValue(engine::EncodableList{EncodableValue("openvpn")}));

  // A valid sing-box start reaches the service with the full 64-bit node id;
  // without a sing-box program the service refuses it, and that refusal is
  // passed on with its own message.
  MethodReply start = Call("start", EncodableMap{{"engine", "sing_box"},
                                                 {"config", "{}"},
                                                 {"nodeId", std::int64_t{4294967296}},
                                                 {"nodeName", "Tokyo 1"}});
  // The service refuses the start; the bridge passes the refusal on with the service's own code
  // and a message, and no details.
  ASSERT_TRUE(start.IsError());
  EXPECT_EQ(start.code, "VPN_SERVICE_ERROR");
  EXPECT_FALSE(start.message.empty());
  EXPECT_TRUE(start.details.IsNull());

  const std::string log = RunnerLogText();
  // A request without a node id is logged with node_id=0; the start below uses 4294967296, which
  // is 2^32, so a node id cut to 32 bits would log 0 instead.
  EXPECT_NE(log.find("SendVpnServiceRequest command=status node_id=0"), std::string::npos) << log;
  EXPECT_NE(
      log.find("SendVpnServiceRequest response ok=true status=disconnected message=VPN stopped."),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("SendVpnServiceRequest command=start node_id=4294967296"), std::string::npos);
  EXPECT_NE(log.find("SendVpnServiceRequest response ok=false status=error"), std::string::npos);
  // Without the multiline flag, ^ anchors only at the start of the whole log, so the very first
  // line must be a SendVpnServiceRequest entry with a bracketed "YYYY-MM-DD HH:MM:SS" stamp.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] SendVpnServiceRequest)")));
  // Log lines end in CRLF on this platform too.
  EXPECT_NE(log.find("\r\n"), std::string::npos);
}

// "engines" sends the bare command and answers the names as a list; a service
// that does not know the request is answered with its own refusal.
TEST_F(BridgeTest, EnginesAreAListOrTheServiceRefusal) {
  // outcome is what the stub sender returns; list is the expected success value, or null when an
  // error is expected with code.
  struct Case {
    VpnCallResult outcome;
    EncodableValue list;  // null: an error is expected
    std::string code;
  };
  // Four outcomes: space-separated names become a list, empty text an empty list rather than one
  // empty name, a service refusal keeps its code, and a failure without a code is reported as
  // VPN_ENGINES_FAILED; every error keeps the message.
  const Case cases[] = {
      {{true, "", "", "openvpn sing_box"},
       engine::EncodableList{EncodableValue("openvpn"), EncodableValue("sing_box")},
       ""},
      {{true, "", "", ""}, engine::EncodableList{}, ""},
      {{false, "VPN_SERVICE_ERROR", "error", "Unknown VPN command: engines"},
       {},
       "VPN_SERVICE_ERROR"},
      {{false, "", "error", "lost"}, {}, "VPN_ENGINES_FAILED"},
  };
  for (const Case& c : cases) {
    protocol::ServiceRequest sent;
    // Each pass installs a new bridge whose stub records the request it was given and returns this
    // case's outcome.
    InstallBridge([&](const protocol::ServiceRequest& request) {
      sent = request;
      return c.outcome;
    });
    MethodReply reply = Call("engines");
    protocol::ServiceRequest bare;
    bare.command = "engines";
    // The request sent must equal a default request with only the command set, so engines passes
    // no other field.
    EXPECT_EQ(sent, bare);
    if (c.list.IsNull()) {
      ASSERT_TRUE(reply.IsError()) << c.outcome.message;
      EXPECT_EQ(reply.code, c.code);
      EXPECT_EQ(reply.message, c.outcome.message);
    } else {
      ASSERT_TRUE(reply.IsSuccess()) << c.outcome.message;
      EXPECT_EQ(reply.value, c.list);
    }
  }
}

TEST_F(BridgeTest, InvalidStartsAreRefusedWithoutContactingTheService) {
  bool contacted = false;
  // The stub would succeed, so any start reaching it would not come back as an error; contacted is
  // checked once after the loop, covering all the cases together.
  InstallBridge([&](const protocol::ServiceRequest&) {
    contacted = true;
    return VpnCallResult{true, "", "connected", ""};
  });
  // nodeId must be a positive integer: zero, negative, text and a double are all refused, as are a
  // missing config, an unknown engine, openvpn without a password, and arguments that are not a
  // map.
  const std::pair<const char*, EncodableValue> cases[] = {
      {"not a map", EncodableValue("openvpn")},
      {"openvpn without password",
       EncodableMap{{"engine", "openvpn"}, {"config", "client"}, {"username", "u"}, {"nodeId", 3}}},
      {"unknown engine", EncodableMap{{"engine", "wireguard"}, {"config", "x"}, {"nodeId", 3}}},
      {"no config", EncodableMap{{"engine", "sing_box"}, {"nodeId", 3}}},
      {"node 0", EncodableMap{{"engine", "sing_box"}, {"config", "{}"}, {"nodeId", 0}}},
      {"negative node", EncodableMap{{"engine", "sing_box"}, {"config", "{}"}, {"nodeId", -5}}},
      {"node as text", EncodableMap{{"engine", "sing_box"}, {"config", "{}"}, {"nodeId", "7"}}},
      {"node as double", EncodableMap{{"engine", "sing_box"}, {"config", "{}"}, {"nodeId", 7.0}}},
  };
  for (const auto& [name, args] : cases) {
    MethodReply reply = Call("start", args);
    EXPECT_TRUE(reply.IsError()) << name;
    EXPECT_EQ(reply.code, "VPN_BAD_ARGUMENTS") << name;
    // Every malformed start gets the same code and message, whatever was wrong with it.
    EXPECT_EQ(reply.message, "start requires engine, config and node.") << name;
  }
  EXPECT_FALSE(contacted);
}

// A steady poll reuses one thread; calls that overlap each get their own
// and never wait for one another.
TEST(WorkerPool, ReusesAnIdleThreadAndRunsOverlappingCallsSideBySide) {
  // Five calls in a row, each waiting until its thread is back among the idle ones before the
  // next, so every call after the first can reuse that thread.
  WorkerPool pool;
  for (int i = 0; i < 5; ++i) {
    std::promise<void> done;
    ASSERT_TRUE(pool.Run([&done] { done.set_value(); }));
    done.get_future().wait();
    // Needed because the promise is fulfilled inside the task, before the thread returns to idle;
    // without this wait the next Run could find no idle thread and start another.
    ASSERT_TRUE(tavrix::test::PumpUntil([&] { return pool.IdleThreads() == 1; }));
  }
  EXPECT_EQ(pool.ThreadsStarted(), 1);

  // Two calls that each wait for the other finish only side by side.
  std::atomic<int> arrived = 0;
  std::promise<bool> first, second;
  const auto meet = [&arrived](std::promise<bool>& met) {
    ++arrived;
    for (int i = 0; i < 1000 && arrived < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    met.set_value(arrived == 2);
  };
  ASSERT_TRUE(pool.Run([&] { meet(first); }));
  ASSERT_TRUE(pool.Run([&] { meet(second); }));
  EXPECT_TRUE(first.get_future().get());
  EXPECT_TRUE(second.get_future().get());
  // The first overlapping call takes the one idle thread left from the loop above, and the second,
  // finding it busy, starts a new one: two in all.
  EXPECT_EQ(pool.ThreadsStarted(), 2);
}

// Cases show the fallbacks: a missing or empty engine becomes openvpn, ovpn alone fills config,
// config is copied into ovpn for openvpn but not for sing_box, and a value of the wrong type
// counts as absent.
TEST(ParseStartArguments, FillsTheRequestWithTheSameFallbacksAsTheService) {
  struct Case {
    const char* name;
    EncodableMap args;
    bool valid;
    std::string engine, config, ovpn;
    std::int64_t nodeId;
  };
  // In the last case, engine 5 falls back to openvpn and username true counts as missing, so the
  // request is filled in but marked invalid.
  const Case cases[] = {
      {"sing-box needs no credentials",
       {{"engine", "sing_box"}, {"config", "{}"}, {"nodeId", 7}},
       true,
       "sing_box",
       "{}",
       "",
       7},
      {"ovpn alone serves as config",
       {{"ovpn", "client\n"}, {"username", "u"}, {"password", "p"}, {"nodeId", 2}},
       true,
       "openvpn",
       "client\n",
       "client\n",
       2},
      {"config copied to ovpn for openvpn",
       {{"engine", ""},
        {"config", "remote x"},
        {"username", "u"},
        {"password", "p"},
        {"nodeId", 2}},
       true,
       "openvpn",
       "remote x",
       "remote x",
       2},
      {"64-bit node id kept whole",
       {{"engine", "sing_box"}, {"config", "{}"}, {"nodeId", std::int64_t{1} << 33}},
       true,
       "sing_box",
       "{}",
       "",
       std::int64_t{1} << 33},
      {"wrong-typed strings count as absent",
       {{"engine", 5}, {"config", "c"}, {"username", true}, {"password", "p"}, {"nodeId", 1}},
       false,
       "openvpn",
       "c",
       "c",
       1},
  };
  for (const auto& c : cases) {
    StartArguments parsed = ParseStartArguments(EncodableValue(c.args));
    EXPECT_EQ(parsed.valid, c.valid) << c.name;
    // The command is set to start even when the arguments are invalid.
    EXPECT_EQ(parsed.request.command, "start") << c.name;
    EXPECT_EQ(parsed.request.engine, c.engine) << c.name;
    EXPECT_EQ(parsed.request.config, c.config) << c.name;
    EXPECT_EQ(parsed.request.ovpn, c.ovpn) << c.name;
    EXPECT_EQ(parsed.request.nodeId, c.nodeId) << c.name;
  }
}

TEST_F(BridgeTest, MissingServiceProgramIsReportedWithItsPath) {
  tavrix::test::TempDir emptyHostDir;
  PipeClientOptions options;
  options.hostDirectory = emptyHostDir.path();
  // The sender captures options by value, so the empty host folder outlives neither call; with no
  // TavrixVpnSvc there, nothing can be launched.
  InstallBridge(
      [options](const protocol::ServiceRequest& r) { return SendVpnServiceRequest(r, options); });

  MethodReply status = Call("status");
  ASSERT_TRUE(status.IsError());
  EXPECT_EQ(status.code, "VPN_SERVICE_UNAVAILABLE");
  EXPECT_EQ(status.message, "TavrixVpnSvc is not running: Unable to locate " + emptyHostDir.path() +
                                "/TavrixVpnSvc");

  // isConnected turns the same unavailable service into a plain false rather than an error.
  MethodReply connected = Call("isConnected");
  ASSERT_TRUE(connected.IsSuccess());
  EXPECT_EQ(connected.value, EncodableValue(false));

  const std::string log = RunnerLogText();
  // One failed open per call, status and isConnected, and never a second attempt: with no program
  // to launch, the client gives up after the first miss.
  EXPECT_EQ(CountOf(log, "OpenServicePipe attempt=1 error=2 No such file or directory"), 2) << log;
  EXPECT_EQ(CountOf(log, "attempt=2"), 0);
  EXPECT_NE(log.find("SendVpnServiceRequest failed to open pipe: Unable to locate "),
            std::string::npos);
}

TEST_F(BridgeTest, AServiceThatNeverOpensItsSocketGivesSixAttemptsThenBusy) {
  tavrix::test::TempDir hostDir;
  tavrix::test::WriteFile(hostDir / "TavrixVpnSvc", "#!/bin/sh\nexit 0\n", 0755);
  PipeClientOptions options;
  options.hostDirectory = hostDir.path();
  options.launchSettle = std::chrono::milliseconds(10);
  options.retryDelay = std::chrono::milliseconds(10);

  protocol::ServiceRequest request;
  request.command = "status";
  VpnCallResult result = SendVpnServiceRequest(request, options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorCode, "VPN_SERVICE_UNAVAILABLE");
  EXPECT_EQ(result.message, "TavrixVpnSvc is not running: The VPN service named pipe is busy.");

  const std::string log = RunnerLogText();
  // Attempts 1 to 6 each appear exactly once and a seventh never does, while the launch is logged
  // once.
  for (int attempt = 1; attempt <= 6; ++attempt) {
    EXPECT_EQ(CountOf(log, "OpenServicePipe attempt=" + std::to_string(attempt) + " error=2 "), 1)
        << log;
  }
  EXPECT_EQ(CountOf(log, "attempt=7"), 0);
  EXPECT_EQ(CountOf(log, "Launching portable VPN service from " + hostDir.path() + "/TavrixVpnSvc"),
            1);
  EXPECT_EQ(CountOf(log, "Portable VPN service launch requested successfully."), 1);
}

// A server that takes one connection, reads the request and then does `act`.
class FakeServer {
 public:
  // Listens on path and, on its own thread, accepts one connection without a time limit, reads the
  // 4-byte length header and that many body bytes, ignoring read failures, then runs act on the
  // connection.
  FakeServer(const std::string& path, std::function<void(int fd)> act) {
    auto listening = platform::ListenLocalSocket(path, 0600, 4);
    // A listening failure throws from the constructor, before any thread is started.
    if (!listening.ok()) throw std::runtime_error(listening.error());
    listen_ = std::move(listening.value());
    thread_ = std::thread([this, act] {
      auto client = platform::AcceptLocalConnection(listen_.get(), -1);
      // The accepted connection lives in client, which is destroyed when this lambda returns, so
      // the client sees the connection close right after act.
      if (!client.ok() || !client.value().valid()) return;
      std::array<unsigned char, 4> header{};
      if (platform::ReadExact(client.value().get(), header.data(), 4, "closed").ok()) {
        std::string body(protocol::DecodeLength(header), '\0');
        (void)platform::ReadExact(client.value().get(), body.data(), body.size(), "closed");
      }
      act(client.value().get());
    });
  }
  // Joins the thread, which waits for a connection, so every FakeServer must be connected to once
  // before it is destroyed or the test hangs.
  ~FakeServer() { thread_.join(); }

 private:
  platform::UniqueFd listen_;
  std::thread thread_;
};

TEST_F(BridgeTest, MisbehavingServersGiveTheirOwnErrors) {
  // Write failures are ignored because some cases close or cut the stream on purpose.
  auto write = [](int fd, const std::string& bytes) {
    (void)platform::WriteAll(fd, bytes.data(), bytes.size());
  };
  // Builds the 4-byte length prefix the client reads before the body.
  auto header = [](std::uint32_t n) {
    auto h = protocol::EncodeLength(n);
    return std::string(h.begin(), h.end());
  };
  struct Case {
    const char* name;
    std::function<void(int)> act;
    std::string code;
    std::vector<std::string> messages;  // any of them
    std::string logLine;
  };
  // Each case fails at a different step: reading the size, the announced size, a body cut short
  // after 5 of 100 bytes, decoding, and a well-formed refusal from the service.
  const std::vector<Case> cases = {
      {"closes without answering",
       [](int) {},
       "VPN_PIPE_READ_FAILED",
       {"The VPN service closed the pipe unexpectedly.", "Connection reset by peer"},
       "SendVpnServiceRequest read size failed: "},
      {"announces 4,194,305 bytes",
       [&](int fd) { write(fd, header(4194305)); },
       "VPN_RESPONSE_TOO_LARGE",
       {"VPN service response is larger than the client limit."},
       "SendVpnServiceRequest response too large."},
      {"body cut short",
       [&](int fd) { write(fd, header(100) + "ok=1\n"); },
       "VPN_PIPE_READ_FAILED",
       {"The VPN service closed the pipe unexpectedly."},
       "SendVpnServiceRequest read body failed: "},
      {"answers nonsense",
       [&](int fd) { write(fd, header(8) + "nonsense"); },
       "VPN_BAD_RESPONSE",
       {"Malformed protocol line"},
       "SendVpnServiceRequest decode failed: Malformed protocol line"},
      {"refuses the request",
       [&](int fd) {
         std::string body = protocol::EncodeResponse(
             {false, "error", "The previous VPN process could not be stopped."});
         write(fd, header(static_cast<std::uint32_t>(body.size())) + body);
       },
       "VPN_SERVICE_ERROR",
       {"The previous VPN process could not be stopped."},
       "SendVpnServiceRequest response ok=false status=error message=The previous VPN process "
       "could not be stopped."},
  };
  int index = 0;
  for (const auto& c : cases) {
    // A fresh socket path per case keeps the previous case's socket file out of the way.
    const std::string path = root_ / ("fake" + std::to_string(index++) + ".sock");
    host::test::ScopedEnv pipe({{"TAVRIX_PIPE_PATH", path}});
    // Built after the ScopedEnv, so it is destroyed first: its thread is joined while the override
    // is still in place.
    FakeServer server(path, c.act);
    protocol::ServiceRequest request;
    request.command = "status";
    // Without options the client connects to the socket named by TAVRIX_PIPE_PATH, which is the
    // fake server's.
    VpnCallResult result = SendVpnServiceRequest(request);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.errorCode, c.code) << c.name;
    bool known = false;
    // Passes if the message equals any one of the allowed messages.
    for (const auto& m : c.messages) known = known || result.message == m;
    EXPECT_TRUE(known) << c.name << ": " << result.message;
    EXPECT_NE(RunnerLogText().find(c.logLine), std::string::npos) << c.name;
  }
}

TEST_F(BridgeTest, OversizedRequestIsNotSent) {
  const std::string path = root_ / "big.sock";
  host::test::ScopedEnv pipe({{"TAVRIX_PIPE_PATH", path}});
  // The server only closes; as its destructor waits for one connection, the test finishes only if
  // the client connects before refusing the body.
  FakeServer server(path, [](int) {});
  protocol::ServiceRequest request;
  request.command = "start";
  request.engine = "sing_box";
  // The config alone already fills kMaxBodySize, so the encoded body is over the limit.
  request.config.assign(protocol::kMaxBodySize, 'x');  // base64 makes the body larger still
  VpnCallResult result = SendVpnServiceRequest(request);
  EXPECT_EQ(result.errorCode, "VPN_PAYLOAD_TOO_LARGE");
  EXPECT_EQ(result.message, "VPN request is larger than the service limit.");
  EXPECT_NE(RunnerLogText().find("SendVpnServiceRequest payload too large."), std::string::npos);
}

// A listening socket the test bound itself. `serverUid`, when given, is the
// user the server appears as (SO_PEERCRED): a child switched to that user
// calls listen() on the shared socket and then only waits to be killed.
// Connections queue on the socket, where the test collects what was sent.
class Listener {
 public:
  // The socket is bound here in the test's own process; only listen() moves to a child, because
  // SO_PEERCRED reports the credentials of the process that called listen().
  explicit Listener(const std::string& path, std::optional<uid_t> serverUid = {}) {
    fd_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strncpy copies at most sun_path minus one bytes into a zeroed address, so the path always
    // ends in a zero byte.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("bind " + path + ": " + std::strerror(errno));
    if (!serverUid) {
      ::listen(fd_.get(), 4);
      return;
    }
    int ready[2];
    // The pipe tells the parent that the child is listening; once the parent closes its own write
    // end, a child that exits early leaves the pipe at end of file.
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    child_ = ::fork();
    if (child_ == 0) {
      // The group is changed before the user, since after dropping root the process could no
      // longer change its group.
      if (::setgid(*serverUid) != 0 || ::setuid(*serverUid) != 0) ::_exit(2);
      ::listen(fd_.get(), 4);
      (void)!::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // read returns 0 when the child exited without writing, because both write ends are closed by
    // then; that case throws.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!listening) throw std::runtime_error("the listening child failed");
  }
  // Kills and then reaps the child, so it leaves no zombie; child_ stays -1 when no child was
  // made.
  ~Listener() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  // Takes every queued connection and counts the bytes sent on it; each is
  // closed afterwards, so a client still waiting for an answer gives up.
  std::size_t TakeBytes() {
    std::size_t total = 0;
    for (;;) {
      pollfd pending{fd_.get(), POLLIN, 0};
      // A zero timeout makes poll report only connections already waiting, so the loop ends as
      // soon as the queue is empty.
      if (::poll(&pending, 1, 0) != 1) return total;
      // Non-blocking, so recv returns an error once the data is drained instead of waiting for
      // more; the connection is closed at the end of each pass.
      platform::UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK));
      if (!client.valid()) return total;
      char buffer[4096];
      for (ssize_t n; (n = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0;) total += n;
    }
  }

 private:
  platform::UniqueFd fd_;
  pid_t child_ = -1;
};

// A socket whose folder or server is not root's or the user's own gets no
// request: the call fails with a clear error and the listener receives
// nothing, and no portable service is started in its place.
TEST_F(BridgeTest, UntrustedSocketsAreRefusedBeforeAnythingIsSent) {
  // Cases that need a folder or server owned by another uid are skipped unless the test runs as
  // root.
  const bool root = ::geteuid() == 0;
  tavrix::test::TempDir hostDir;
  // Counts its own launches, should the host ever start it.
  tavrix::test::WriteFile(hostDir / "TavrixVpnSvc",
                          "#!/bin/sh\necho launched >> " + (hostDir / "launches") + "\n", 0755);
  struct Case {
    const char* name;
    std::string folder;
    mode_t mode;
    std::optional<uid_t> folderOwner;
    std::optional<uid_t> serverUid;
    bool listening;
    std::string why;
  };
  // Modes 0777, 0750 and 0733 are each too open; the 0733 case has no socket at all and expects
  // the mode in the message; uid 65534 owns the folder or runs the server in the last two cases.
  const std::vector<Case> cases = {
      {"world-writable folder", root_ / "open", 0777, {}, {}, true, "is open to other users"},
      {"group-readable folder", root_ / "group", 0750, {}, {}, true, "is open to other users"},
      {"open folder, no socket yet",
       root_ / "empty",
       0733,
       {},
       {},
       false,
       "is open to other users (mode 0733)"},
      {"another user's folder",
       root_ / "foreign",
       0700,
       65534,
       {},
       true,
       "belongs to another user (uid 65534)"},
      {"server of another user",
       root_ / "peer",
       0700,
       {},
       65534,
       true,
       "it is served by another user (uid 65534"},
  };
  for (const Case& c : cases) {
    if (!root && (c.folderOwner || c.serverUid)) {
      std::cout << "[ SKIPPED  ] " << c.name
                << ": needs root to make another user's folder or server\n";
      continue;
    }
    // The folder starts at 0700 and the socket is bound inside it before chmod, so only the final
    // mode and owner are what the client sees.
    ASSERT_EQ(::mkdir(c.folder.c_str(), 0700), 0) << c.name;
    const std::string path = c.folder + "/svc.sock";
    std::optional<Listener> listener;
    if (c.listening) listener.emplace(path, c.serverUid);
    ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0) << c.name;
    if (c.folderOwner) {
      // Only the owner changes; -1 leaves the group as it is.
      ASSERT_EQ(::chown(c.folder.c_str(), *c.folderOwner, -1), 0) << c.name;
    }

    PipeClientOptions options;
    // The client tries only this path, and hostDirectory points at the launch-counting script, so
    // any launch would leave a file.
    options.socketPaths = {path};
    options.hostDirectory = hostDir.path();
    options.launchSettle = std::chrono::milliseconds(10);
    options.retryDelay = std::chrono::milliseconds(10);
    protocol::ServiceRequest request;
    request.command = "start";
    request.username = "alice";
    request.password = "pa55word";
    request.nodeId = 3;
    // Run apart, so a client that sent its request and waits for an answer cannot block the test:
    // after five seconds the listener drains and closes its connections.
    auto call =
        std::async(std::launch::async, [&] { return SendVpnServiceRequest(request, options); });
    std::size_t received = 0;
    // A client that sent its request waits for an answer: take the request
    // and hang up so the call ends and the test can say what went wrong.
    if (call.wait_for(std::chrono::seconds(5)) != std::future_status::ready && listener)
      received += listener->TakeBytes();
    const VpnCallResult result = call.get();
    // A second drain counts anything sent just before the call returned.
    if (listener) received += listener->TakeBytes();

    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.errorCode, "VPN_SERVICE_UNTRUSTED") << c.name;
    // rfind with position 0 matches only at the start, making this a prefix check.
    EXPECT_EQ(result.message.rfind("The VPN service socket " + path + " is not trusted: ", 0), 0u)
        << c.name << ": " << result.message;
    EXPECT_NE(result.message.find(c.why), std::string::npos) << c.name << ": " << result.message;
    EXPECT_EQ(received, 0u) << c.name;
    EXPECT_FALSE(tavrix::test::FileExists(hostDir / "launches")) << c.name;
  }
  const std::string log = RunnerLogText();
  // The password in the request must never reach the log, and no case may start the portable
  // service.
  EXPECT_EQ(log.find("pa55word"), std::string::npos);
  EXPECT_EQ(CountOf(log, "Launching portable VPN service"), 0) << log;
}

// The portable launch for real: the host's client copied into a folder next
// to the real service program, with no socket present.
TEST_F(BridgeTest, PortableServiceIsLaunchedFromTheHostFolder) {
  tavrix::test::TempDir install;
  // host_call is copied next to the real service program, so the launch is found from the client
  // program's own folder.
  host::test::CopyExecutable(host::test::RequiredEnv("TAVRIX_HOST_CALL_BINARY"),
                             install / "host_call");
  host::test::CopyExecutable(tavrix::test::ServiceBinary(), install / "TavrixVpnSvc");
  const std::string socket = root_ / "portable.sock";
  const std::string output = root_ / "host_call.out";

  host::test::Child call(install / "host_call", {"status"}, {{"TAVRIX_PIPE_PATH", socket}}, output);
  std::optional<int> rc = call.Wait(std::chrono::seconds(15));

  // Whatever happened, stop the service the call started (it runs in a session of its own).
  platform::ConnectOutcome peer = platform::ConnectLocalSocket(socket);
  if (peer.fd.valid()) {
    platform::PeerCredentials cred = platform::GetPeerCredentials(peer.fd.get());
    if (cred.known && cred.pid > 0) ::kill(cred.pid, SIGKILL);
  }

  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0) << tavrix::test::ReadFile(output);
  // The exact line host_call prints for a successful status.
  EXPECT_EQ(tavrix::test::ReadFile(output), "ok=1 code= status=disconnected message=\n");
  const std::string log = RunnerLogText();
  EXPECT_NE(log.find("OpenServicePipe attempt=1 error=2 No such file or directory"),
            std::string::npos)
      << log;
  // The launch is logged once and its line ends in CRLF.
  EXPECT_EQ(
      CountOf(log, "Launching portable VPN service from " + install.path() + "/TavrixVpnSvc\r\n"),
      1)
      << log;
  EXPECT_NE(log.find("SendVpnServiceRequest response ok=true status=disconnected"),
            std::string::npos);
  // Made first by the host (runner.log), the service's state folder is still private.
  struct stat st {};
  // The host made this folder first for runner.log, yet it must still be 0700; the XDG debug
  // folder is checked only if something created it.
  ASSERT_EQ(::stat((root_ / "programdata/TavrixVpn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  if (::stat((root_ / "xdg/TavrixVpnDebug").c_str(), &st) == 0) {
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

// Calls that all find no service at once: one of them launches the portable
// service, the others wait for that launch and use it.
TEST_F(BridgeTest, ConcurrentFirstCallsShareOnePortableLaunch) {
  tavrix::test::TempDir install;
  host::test::CopyExecutable(tavrix::test::ServiceBinary(), install / "TavrixVpnSvc");
  const std::string socket = root_ / "shared.sock";
  host::test::ScopedEnv pipe({{"TAVRIX_PIPE_PATH", socket}});
  PipeClientOptions options;
  options.hostDirectory = install.path();

  // Eight threads call at once, sharing options; each writes only its own element of results, so
  // no two threads touch the same one.
  constexpr int kCalls = 8;
  std::vector<VpnCallResult> results(kCalls);
  std::vector<std::thread> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.emplace_back([&, i] {
      protocol::ServiceRequest request;
      request.command = "status";
      results[i] = SendVpnServiceRequest(request, options);
    });
  }
  for (auto& t : calls) t.join();

  // Stop the service the calls started (it runs in a session of its own).
  platform::ConnectOutcome peer = platform::ConnectLocalSocket(socket);
  if (peer.fd.valid()) {
    platform::PeerCredentials cred = platform::GetPeerCredentials(peer.fd.get());
    if (cred.known && cred.pid > 0) ::kill(cred.pid, SIGKILL);
  }

  for (const auto& r : results) {
    EXPECT_TRUE(r.ok) << r.errorCode << " " << r.message;
    EXPECT_EQ(r.status, "disconnected");
  }
  const std::string log = RunnerLogText();
  // All eight calls succeed from a single launch.
  EXPECT_EQ(CountOf(log, "Launching portable VPN service from "), 1) << log;
}

}  // namespace
}  // namespace tavrix::host
