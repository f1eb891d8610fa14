/*
 * Starts the service binary as a child process whose socket and data folders sit inside a test
 * root, and exchanges framed requests with it over that local socket. The constructor returns only
 * once a connection succeeds, so a test can call Exchange straight away. Each Exchange or
 * ExchangeRaw call opens its own connection, so calls share no connection state.
 */
#include "service_process.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/local_socket.h"
#include "tavrix/frame.h"

namespace tavrix::test {

std::string ServiceBinary() {
  const char* path = std::getenv("TAVRIX_SERVICE_BINARY");
  // An empty value counts as unset, so a blank variable fails here rather than when the child is
  // launched.
  if (path == nullptr || *path == '\0')
    throw std::runtime_error("TAVRIX_SERVICE_BINARY is not set");
  return path;
}

ServiceProcess::ServiceProcess(const std::string& root, std::map<std::string, std::string> extraEnv,
                               const std::string& binary, const std::string& mode)
    : root_(root), socketPath_(root + "/svc.sock"), console_(mode == "--console") {
  // try_emplace leaves any value the caller passed in extraEnv in place, so these three are only
  // defaults.
  extraEnv.try_emplace("TAVRIX_PIPE_PATH", socketPath_);
  extraEnv.try_emplace("XDG_DATA_HOME", root_);
  extraEnv.try_emplace("TAVRIX_PROGRAMDATA", root_);
  child_ = std::make_unique<ChildProcess>(binary, std::vector<std::string>{mode}, extraEnv);
  // Retries the connection for WaitUntil's default of five seconds; a child that is not listening
  // by then ends in the exception below.
  if (!WaitUntil([this] { return platform::ConnectLocalSocket(socketPath_).fd.valid(); })) {
    throw std::runtime_error("service did not open its socket");
  }
}

ServiceProcess::~ServiceProcess() = default;

std::string ServiceProcess::serviceLog() const { return ReadFile(runtimeDir() + "/service.log"); }

Result<std::string> ExchangeRaw(const std::string& socketPath, const std::string& bytes) {
  platform::ConnectOutcome c = platform::ConnectLocalSocket(socketPath);
  if (!c.fd.valid()) return Status::Fail("connect failed: errno " + std::to_string(c.error));
  if (Status s = platform::WriteAll(c.fd.get(), bytes.data(), bytes.size()); !s.ok()) return s;
  protocol::FrameReader frame;
  // Reads exactly as many bytes as the reader reports missing and loops until it reports none; a
  // peer that closes early ends the exchange with the ReadExact failure.
  while (frame.Missing() > 0) {
    std::string chunk(frame.Missing(), '\0');
    if (Status s = platform::ReadExact(c.fd.get(), chunk.data(), chunk.size(), "closed"); !s.ok()) {
      return s;
    }
    frame.Append(chunk.data(), chunk.size());
  }
  if (frame.TooLarge()) return Status::Fail("the answer's frame is too large");
  return std::string(frame.Body());
}

Result<protocol::ServiceResponse> Exchange(const std::string& socketPath,
                                           const protocol::ServiceRequest& request) {
  const std::string body = protocol::EncodeRequest(request);
  // The request body is wrapped in a frame before sending, and only the body of the answer's frame
  // is decoded.
  auto raw = ExchangeRaw(socketPath, protocol::EncodeFrame(body));
  if (!raw.ok()) return Status::Fail(raw.error());
  protocol::ServiceResponse response;
  if (Status s = protocol::DecodeResponse(raw.value(), response); !s.ok()) return s;
  return response;
}

}  // namespace tavrix::test
