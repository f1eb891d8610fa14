#include "pipe_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "engine_runners.h"
#include "engine_state.h"
#include "platform/error_text.h"
#include "platform/local_socket.h"
#include "runtime.h"

namespace tavrix::service {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;

constexpr int kListenBacklog = 16;
// How long a finished answer waits for the client to take it.
constexpr int kFlushTimeoutMs = 5000;

ServiceResponse Failure(std::string message) { return {false, "error", std::move(message)}; }

constexpr char kClientClosed[] = "Client closed the pipe.";

// The whole request (length and body) must arrive within the request bound,
// so a client that sends nothing, or half of it, holds nobody up for longer.
// `late` tells that the bound ran out.
ServiceResponse ReadAndDispatch(int fd, bool& late) {
  const auto deadline = std::chrono::steady_clock::now() + Timings().requestRead;
  const auto failedRead = [&](const Status& s) {
    late = std::chrono::steady_clock::now() >= deadline;
    return Failure(s.error());
  };
  std::array<unsigned char, 4> header{};
  if (Status s =
          platform::ReadExactBefore(fd, header.data(), header.size(), kClientClosed, deadline);
      !s.ok()) {
    return failedRead(s);
  }
  const std::uint32_t length = protocol::DecodeLength(header);
  if (length > protocol::kMaxBodySize) return Failure("VPN request is too large.");
  std::string body(length, '\0');
  if (length > 0) {
    if (Status s = platform::ReadExactBefore(fd, body.data(), body.size(), kClientClosed, deadline);
        !s.ok()) {
      return failedRead(s);
    }
  }
  ServiceRequest request;
  if (Status s = protocol::DecodeRequest(body, request); !s.ok()) {
    ServiceLog("DecodeRequest failed: " + LogField(s.error()));
    return Failure(s.error());
  }
  ServiceLog("Received request command=" + LogField(request.command) +
             " node=" + std::to_string(request.nodeId) + " " + LogField(request.nodeName));
  try {
    return DispatchCommand(request);
  } catch (const std::exception& e) {
    std::string message = std::string("VPN service request failed: ") + e.what();
    ServiceLog("VPN service request failed: " + LogField(e.what()));
    return Failure(message);
  } catch (...) {
    std::string message = "VPN service request failed with an unknown error.";
    ServiceLog(message);
    return Failure(message);
  }
}

}  // namespace

Result<StopEvent*> StopEvent::Create() {
  platform::UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.valid()) return Status::Fail(WindowsErrorText(static_cast<unsigned>(errno)));
  return new StopEvent(std::move(fd));
}

void StopEvent::Signal() {
  std::uint64_t one = 1;
  // The counter never reaches its limit: a signalled event is never read.
  [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

bool StopEvent::IsSignalled() const {
  pollfd pfd{fd_.get(), POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0;
}

void HandleConnection(int fd) {
  if (platform::PeerCredentials peer = platform::GetPeerCredentials(fd); peer.known) {
    ServiceLog("Client connected uid=" + std::to_string(peer.uid) +
               " pid=" + std::to_string(peer.pid));
  }
  // An answer the client does not take holds nobody up for long either.
  const timeval sendBound{kFlushTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendBound, sizeof sendBound);
  bool late = false;
  ServiceResponse response = ReadAndDispatch(fd, late);
  ServiceLog("Responding status=" + response.status + " ok=" + (response.ok ? "true" : "false") +
             " message=" + LogField(response.message));

  const std::string body = protocol::EncodeResponse(response);
  const auto header = protocol::EncodeLength(static_cast<std::uint32_t>(body.size()));
  if (Status s = platform::WriteAll(fd, header.data(), header.size()); !s.ok()) {
    ServiceLog("Unable to write response size: " + s.error());
    return;
  }
  if (!body.empty()) {
    if (Status s = platform::WriteAll(fd, body.data(), body.size()); !s.ok()) {
      ServiceLog("Unable to write response body: " + s.error());
      return;
    }
  }
  // A client that let the request bound run out is closed at once; its
  // answer stays readable for it.
  if (!late) platform::WaitUntilAnswerTaken(fd, kFlushTimeoutMs);
}

ServiceResponse DispatchCommand(const ServiceRequest& request) {
  if (request.command == "start") {
    std::lock_guard lock(OperationMutex());
    if (request.engine == "sing_box") return StartSingBox(request);
    if (request.engine == "openvpn" || request.engine.empty()) return StartOpenVpn(request);
    return Failure("Unsupported VPN engine: " + request.engine);
  }
  if (request.command == "stop") {
    std::lock_guard lock(OperationMutex());
    if (!StopEngineProcess()) return Failure("The VPN process could not be stopped.");
    ServiceLog("VPN stopped.");
    return {true, "disconnected", "VPN stopped."};
  }
  if (request.command == "status") return {true, EvaluateStatus(), ""};
  return Failure("Unknown VPN command: " + request.command);
}

std::string EvaluateStatus() {
  if (!IsEngineRunning()) return "disconnected";
  constexpr std::size_t kTail = 65536;
  if (RegisteredEngineName() == "sing_box") {
    const std::string log = ReadFileTail(RuntimeFilePath(RuntimeFile::kSingBoxLog), kTail);
    for (const char* marker : {"fatal", "panic:", "create tun interface:"}) {
      if (ContainsIgnoreCase(log, marker)) return "connecting";
    }
    return "connected";
  }
  const std::string log = ReadFileTail(RuntimeFilePath(RuntimeFile::kOpenVpnLog), kTail);
  if (ContainsIgnoreCase(log, "Initialization Sequence Completed") ||
      ContainsIgnoreCase(log, "Connected via tun")) {
    return "connected";
  }
  return "connecting";
}

Status PipeServer(const std::string& socketPath, bool serviceMode, StopEvent& stop,
                  const std::function<void()>& onListening) {
  // Service mode: every local user may connect (only root can create the path).
  // Console mode: only the user who runs it.
  const mode_t mode = serviceMode ? 0666 : 0600;
  platform::UniqueFd listener;
  bool announced = false;
  while (!stop.IsSignalled()) {
    if (!listener.valid()) {
      auto created = platform::ListenLocalSocket(socketPath, mode, kListenBacklog);
      if (!created.ok()) {
        // A console server started beside a live one (two launches racing)
        // would wait for the path for ever: it leaves the path to that one.
        if (!serviceMode && platform::LocalServerIsLive(socketPath)) {
          const std::string text =
              "Another server is already listening on " + socketPath + "; exiting.";
          ServiceLog(text);
          return Status::Fail(text);
        }
        ServiceLog("CreateNamedPipe failed: " + created.error());
        pollfd pfd{stop.fd(), POLLIN, 0};
        ::poll(&pfd, 1, 1000);
        continue;
      }
      listener = std::move(created.value());
      if (onListening && !announced) onListening();
      announced = true;
    }
    auto accepted = platform::AcceptLocalConnection(listener.get(), stop.fd());
    if (!accepted.ok()) {
      // A broken listener is rebuilt on the next turn.
      listener.reset();
      continue;
    }
    if (!accepted.value().valid()) break;  // stop signalled
    HandleConnection(accepted.value().get());
  }
  if (listener.valid()) ::unlink(socketPath.c_str());
  return Status::Ok();
}

}  // namespace tavrix::service
