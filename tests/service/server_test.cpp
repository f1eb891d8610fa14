// The real service binary in console mode, on a private socket and runtime folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "service_process.h"
#include "tavrix/frame.h"
#include "temp_dir.h"

namespace tavrix::test {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;

// Sets only command and engine, with the engine defaulting to "openvpn", so every other field is
// left empty.
ServiceRequest Command(const std::string& command, const std::string& engine = "openvpn") {
  ServiceRequest r;
  r.command = command;
  r.engine = engine;
  return r;
}

// Prepends the length header to the body so hand-written bodies can be sent raw.
std::string Frame(const std::string& body) { return protocol::EncodeFrame(body); }

// A transport or decode failure is recorded as a test failure, and a default response is returned
// so the comparisons fail instead of crashing.
ServiceResponse Decode(const Result<std::string>& raw) {
  EXPECT_TRUE(raw.ok()) << raw.error();
  ServiceResponse response;
  if (raw.ok()) {
    EXPECT_TRUE(protocol::DecodeResponse(raw.value(), response).ok());
  }
  return response;
}

class ServiceServerTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Declared after dir_ so the process is started with the temporary folder. Each test gets its
  // own service process.
  ServiceProcess service_{dir_.path()};

  // A failed exchange yields a default response, so expectations on it fail with the transport
  // error logged.
  ServiceResponse Send(const ServiceRequest& request) {
    auto response = Exchange(service_.socketPath(), request);
    EXPECT_TRUE(response.ok()) << response.error();
    return response.ok() ? response.value() : ServiceResponse{};
  }
};

TEST_F(ServiceServerTest, StatusAndStopWithNoEngine) {
  // Stop with nothing running succeeds, and a second stop gives the same answer.
  EXPECT_EQ(Send(Command("status")), (ServiceResponse{true, "disconnected", ""}));
  EXPECT_EQ(Send(Command("stop")), (ServiceResponse{true, "disconnected", "VPN stopped."}));
  EXPECT_EQ(Send(Command("stop")), (ServiceResponse{true, "disconnected", "VPN stopped."}));
  const std::string log = service_.serviceLog();
  EXPECT_NE(log.find("] Console pipe server started.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Received request command=status node=0 \r\n"), std::string::npos);
  EXPECT_NE(log.find("] Responding status=disconnected ok=true message=\r\n"), std::string::npos);
  EXPECT_NE(log.find("] VPN stopped.\r\n"), std::string::npos);
  // The socket is reachable by its owner only in console mode.
  struct stat st {};
  ASSERT_EQ(::stat(service_.socketPath().c_str(), &st), 0);
  // Only the permission bits of st_mode are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceServerTest, RejectedCommands) {
  struct Case {
    ServiceRequest request;
    std::string message;
  };
  // Commands and engine names match exactly: case differences and a trailing "\r" are all
  // rejected.
  for (const Case& c :
       std::vector<Case>{{Command("Start"), "Unknown VPN command: Start"},
                         {Command("START"), "Unknown VPN command: START"},
                         {Command("start\r"), "Unknown VPN command: start\r"},
                         {Command("restart"), "Unknown VPN command: restart"},
                         {Command("start", "wireguard"), "Unsupported VPN engine: wireguard"},
                         {Command("start", "Sing_Box"), "Unsupported VPN engine: Sing_Box"}}) {
    EXPECT_EQ(Send(c.request), (ServiceResponse{false, "error", c.message}));
  }
}

// The build folder holds no sing-box: the service reports OpenVPN (from
// Debian) and sing-box only where the machine has it installed. The request
// takes nothing but its command, whoever sends it.
TEST_F(ServiceServerTest, EnginesRequestNamesTheInstalledEnginesAndTakesNoArguments) {
  // The expected list depends on whether an executable sing-box is present at either of the two
  // paths.
  const bool singBox =
      ::access("/usr/bin/sing-box", X_OK) == 0 || ::access("/usr/local/bin/sing-box", X_OK) == 0;
  EXPECT_EQ(Send(Command("engines")),
            (ServiceResponse{true, "", singBox ? "openvpn sing_box" : "openvpn"}));

  // Takes a plain function pointer, which the captureless lambdas below convert to. Each case
  // changes exactly one field of an otherwise valid engines request.
  auto with = [](void (*fill)(ServiceRequest&)) {
    ServiceRequest r = Command("engines");
    fill(r);
    return r;
  };
  for (const ServiceRequest& r : {
           with([](ServiceRequest& r) { r.engine = "sing_box"; }),
           with([](ServiceRequest& r) { r.config = "{}"; }),
           with([](ServiceRequest& r) { r.protocol = "vless"; }),
           with([](ServiceRequest& r) { r.ovpn = "client"; }),
           with([](ServiceRequest& r) { r.username = "u"; }),
           with([](ServiceRequest& r) { r.password = "p"; }),
           with([](ServiceRequest& r) { r.nodeId = 7; }),
           with([](ServiceRequest& r) { r.nodeName = "Tokyo"; }),
           with([](ServiceRequest& r) { r.command = "Engines"; }),
       }) {
    const ServiceResponse answer = Send(r);
    EXPECT_FALSE(answer.ok) << r.command;
    EXPECT_EQ(answer.status, "error");
  }
  // A trailing space is not trimmed, so the command is unknown.
  EXPECT_EQ(Send(Command("engines ")).message, "Unknown VPN command: engines ");
  // An old client's decoder reads the answer as any other.
  auto raw = ExchangeRaw(service_.socketPath(), Frame("command=engines\n"));
  EXPECT_EQ(Decode(raw), (ServiceResponse{true, "", "openvpn"}));
}

TEST_F(ServiceServerTest, MalformedRequestsAreAnsweredWithTheirError) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Each body fails to decode, and the decoder's error becomes the response message with ok false.
  for (const Case& c : std::vector<Case>{
           {"command=status\nno equals sign\n", "Malformed protocol line"},
           {"", "Missing command"},
           {"command=start\nnode_id=12x\n", "Invalid node_id"},
           {"command=start\nconfig_b64=%%%\n", "Invalid base64 value for config_b64"}}) {
    EXPECT_EQ(Decode(ExchangeRaw(service_.socketPath(), Frame(c.body))),
              (ServiceResponse{false, "error", c.message}));
  }
  EXPECT_NE(service_.serviceLog().find("] DecodeRequest failed: Malformed protocol line\r\n"),
            std::string::npos);
}

TEST_F(ServiceServerTest, SizeLimitIsExactAndOversizedBodyIsNotRead) {
  // Exactly the limit is read and served.
  std::string body = "command=status\nx=";
  // The -1 leaves room for the final newline, so prefix, filler and newline add up to exactly
  // kMaxBodySize.
  body.append(protocol::kMaxBodySize - body.size() - 1, 'a');
  body.push_back('\n');
  ASSERT_EQ(body.size(), protocol::kMaxBodySize);
  EXPECT_EQ(Decode(ExchangeRaw(service_.socketPath(), Frame(body))),
            (ServiceResponse{true, "disconnected", ""}));

  // One byte more is answered from the announcement alone: no body is sent.
  auto header = protocol::EncodeLength(protocol::kMaxBodySize + 1);
  EXPECT_EQ(Decode(ExchangeRaw(service_.socketPath(), std::string(header.begin(), header.end()))),
            (ServiceResponse{false, "error", "VPN request is too large."}));
  // The server carries on.
  EXPECT_EQ(Send(Command("status")).status, "disconnected");
}

TEST_F(ServiceServerTest, ClientThatLeavesWithoutWritingIsLogged) {
  {
    // The connection closes at the end of this scope without writing. The server reads end of
    // input, answers with an error and then fails to write to the closed socket.
    platform::ConnectOutcome c = platform::ConnectLocalSocket(service_.socketPath());
    ASSERT_TRUE(c.fd.valid());
  }
  // The server handles the client on its own schedule, so the log is polled.
  ASSERT_TRUE(WaitUntil([&] {
    return service_.serviceLog().find("Unable to write response size: ") != std::string::npos;
  }));
  const std::string log = service_.serviceLog();
  EXPECT_NE(log.find("] Responding status=error ok=false message=Client closed the pipe.\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Unable to write response size: Broken pipe\r\n"), std::string::npos) << log;
  EXPECT_EQ(Send(Command("status")).status, "disconnected");
}

TEST_F(ServiceServerTest, ConcurrentClientsAreAllAnsweredInTurn) {
  // 8 clients with 10 rounds each make 80 exchanges alternating status and stop, and every one
  // must come back ok and disconnected.
  constexpr int kClients = 8;
  constexpr int kRounds = 10;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        ServiceRequest r = Command(round % 2 == 0 ? "status" : "stop");
        r.nodeId = i;
        auto response = Exchange(service_.socketPath(), r);
        if (response.ok() && response.value().ok && response.value().status == "disconnected") {
          ++answered;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients * kRounds);
}

// The search resumes at pos + 1, so overlapping matches are counted too.
int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

TEST_F(ServiceServerTest, ClientTextInTheLogIsBoundedAndCannotForgeLines) {
  // Sends once first so the start-up lines are already in the baseline taken below.
  Send(Command("status"));  // the log exists and holds the start-up lines
  const std::size_t before = service_.serviceLog().size();
  const int linesBefore = CountOf(service_.serviceLog(), "\r\n");

  ServiceRequest huge = Command("status");
  huge.nodeName.assign(3000000, 'n');  // 3 MB, base64 still within the request limit
  EXPECT_EQ(Send(huge), (ServiceResponse{true, "disconnected", ""}));
  ServiceRequest forged = Command("status");
  forged.nodeName = "x\r\n[2030-01-01 00:00:00] Service stopped.";
  EXPECT_EQ(Send(forged).status, "disconnected");
  ServiceRequest command = Command(std::string(100000, 'c'));
  EXPECT_TRUE(Send(command).message == "Unknown VPN command: " + command.command);

  const std::string log = service_.serviceLog();
  // Three requests, three lines each ("Client connected", "Received request",
  // "Responding"), each client text cut to 256 characters.
  EXPECT_EQ(CountOf(log, "\r\n") - linesBefore, 9) << log.substr(before);
  // The new log text must stay under 9 × 120 + 3 × 300 = 1980 bytes, even though one request
  // carried a 3 MB name.
  EXPECT_LT(log.size() - before, 9 * 120 + 3 * 300u) << log.substr(before);
  // The name is cut to 256 characters, followed by a marker giving the full size.
  EXPECT_NE(log.find(" " + std::string(256, 'n') + "...[cut, 3000000 bytes in all]\r\n"),
            std::string::npos);
  // CR and LF from the client are written as the literal text "\r\n", so no new log line starts
  // mid-field.
  EXPECT_NE(log.find(" x\\r\\n[2030-01-01 00:00:00] Service stopped.\r\n"), std::string::npos);
  EXPECT_EQ(log.find("\n[2030-01-01 00:00:00]"), std::string::npos);
  // "Unknown VPN command: " is 21 characters, and 21 + 235 c's makes the 256-character cut.
  EXPECT_NE(log.find("message=Unknown VPN command: " + std::string(235, 'c') + "...[cut, "),
            std::string::npos);
}

// The whole request must arrive within the request bound (shortened here):
// clients that send nothing, or half a header, are answered with the read
// failure and closed, and the next client is served.
TEST(ServiceRequestBoundTest, SilentAndHalfHeaderClientsDoNotStopOthers) {
  TempDir dir;
  // Shortens the request bound to 300 ms so the stalled clients time out quickly.
  ServiceProcess service(dir.path(), {{"TAVRIX_REQUEST_READ_MS", "300"}});
  platform::ConnectOutcome silent = platform::ConnectLocalSocket(service.socketPath());
  platform::ConnectOutcome halfHeader = platform::ConnectLocalSocket(service.socketPath());
  ASSERT_TRUE(silent.fd.valid());
  ASSERT_TRUE(halfHeader.fd.valid());
  // Sends two bytes of the four-byte length header and then stalls.
  ASSERT_TRUE(platform::WriteAll(halfHeader.fd.get(), "\x10\x00", 2).ok());

  auto status = std::async(std::launch::async, [&] {
    ServiceRequest r;
    r.command = "status";
    return Exchange(service.socketPath(), r);
  });
  // A liveness bound only: without the request bound the call never ends.
  ASSERT_EQ(status.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto answered = status.get();
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered.value().status, "disconnected");

  // Each stalled client receives a complete framed error: a 4-byte length, then a body of that
  // length.
  for (int fd : {silent.fd.get(), halfHeader.fd.get()}) {
    std::array<unsigned char, 4> header{};
    ASSERT_TRUE(platform::ReadExact(fd, header.data(), 4, "closed").ok());
    std::string body(protocol::DecodeLength(header), '\0');
    ASSERT_TRUE(platform::ReadExact(fd, body.data(), body.size(), "closed").ok());
    ServiceResponse response;
    ASSERT_TRUE(protocol::DecodeResponse(body, response).ok());
    EXPECT_EQ(response, (ServiceResponse{false, "error", "Connection timed out"}));
  }
  // Exactly one timeout response is logged for each of the two stalled clients.
  EXPECT_EQ(CountOf(service.serviceLog(),
                    "] Responding status=error ok=false message=Connection timed out\r\n"),
            2);
}

}  // namespace
}  // namespace tavrix::test
