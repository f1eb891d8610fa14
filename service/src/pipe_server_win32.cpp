/*
 * Serves the service's named pipe on Windows with a fixed pool of loops: the calling thread plus
 * platform::kPipeInstances - 1 extra threads each create an instance, wait for one client and run
 * HandleConnection on it. HandleConnection reads one length-prefixed request, takes the caller's
 * identity from the client's token, passes the decoded request through Dispatch, and writes back
 * one framed response. All loops share one manual-reset StopEvent, so once signalled it stays set
 * for every loop, and PipeServer returns after joining them.
 */
#include "pipe_server_win32.h"

#include <array>
#include <exception>
#include <thread>
#include <vector>

#include "engine_state.h"
#include "platform/error_text.h"
#include "platform/security.h"
#include "platform/users.h"
#include "service_log.h"
#include "tavrix/frame.h"

namespace tavrix::service {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;

constexpr char kClientClosed[] = "Client closed the pipe.";

ServiceResponse Failure(std::string message) { return {false, "error", std::move(message)}; }

// Turns any exception from DispatchCommand into a logged failure response, so it cannot escape the
// loop's thread, where an uncaught exception would call std::terminate.
ServiceResponse Dispatch(const ServiceRequest& request, const Caller& caller) {
  try {
    return DispatchCommand(request, caller);
  } catch (const std::exception& e) {
    ServiceLog("VPN service request failed: " + LogField(e.what()));
    return Failure(std::string("VPN service request failed: ") + e.what());
  } catch (...) {
    ServiceResponse response = Failure("VPN service request failed with an unknown error.");
    ServiceLog(response.message);
    return response;
  }
}

// Reads one request (the whole of it before the request bound), answers it.
void HandleConnection(HANDLE pipe) {
  // One deadline is passed to both the header read and the body read, so the two share a single
  // Timings().requestRead budget rather than getting one each.
  const auto deadline = std::chrono::steady_clock::now() + Timings().requestRead;
  const unsigned long pid = platform::PipeClientProcessId(pipe);
  std::array<unsigned char, protocol::kFrameHeaderSize> header{};
  const Status headerRead =
      platform::ReadPipeExact(pipe, header.data(), header.size(), kClientClosed, deadline);
  // The pipe's descriptor lets every interactive and authenticated user in;
  // who may change the tunnel is told by the client's token (read once the
  // client has written): its user SID, or an administrator (uid 0). An
  // unreadable identity is nobody's.
  const platform::TokenIdentity identity = platform::PipeClientIdentity(pipe);
  ServiceLog("Client connected pid=" + std::to_string(pid) +
             " user=" + (identity.known ? identity.sid : std::string("unknown")) +
             (identity.administrator ? " (administrator)" : "") +
             (identity.known ? " uid=" + std::to_string(identity.uid) : std::string()));
  const Caller caller{identity.uid, static_cast<pid_t>(pid), identity.known};

  ServiceResponse response;
  if (!headerRead.ok()) {
    response = Failure(headerRead.error());
  } else {
    // The first four header bytes hold the body length, little-endian: bytes 10 00 00 00 give 16,
    // and 00 01 00 00 give 256.
    const std::uint32_t size = static_cast<std::uint32_t>(header[0]) |
                               (static_cast<std::uint32_t>(header[1]) << 8) |
                               (static_cast<std::uint32_t>(header[2]) << 16) |
                               (static_cast<std::uint32_t>(header[3]) << 24);
    // An oversized length allocates an empty string, so a bogus length never causes a large
    // allocation before the check below rejects it.
    std::string body(size <= protocol::kMaxBodySize ? size : 0, '\0');
    ServiceRequest request;
    if (size > protocol::kMaxBodySize) {
      response = Failure("VPN request is too large.");
    } else if (Status r =
                   platform::ReadPipeExact(pipe, body.data(), body.size(), kClientClosed, deadline);
               !r.ok()) {
      response = Failure(r.error());
    } else if (Status d = protocol::DecodeRequest(body, request); !d.ok()) {
      ServiceLog("DecodeRequest failed: " + LogField(d.error()));
      response = Failure(d.error());
    } else {
      ServiceLog("Received request command=" + LogField(request.command) +
                 " node=" + std::to_string(request.nodeId) + " " + LogField(request.nodeName));
      response = Dispatch(request, caller);
    }
  }
  // Read, size and decode failures all reach this point too, so every connection is sent exactly
  // one framed response.
  ServiceLog("Responding status=" + response.status + " ok=" + (response.ok ? "true" : "false") +
             " message=" + LogField(response.message));
  const std::string body = protocol::EncodeResponse(response);
  const auto size = protocol::FrameHeader(body.size());
  // The frame header goes first; if it cannot be written the body is not sent, because the client
  // could no longer frame it.
  if (Status s = platform::WritePipeAll(pipe, size.data(), size.size()); !s.ok()) {
    ServiceLog("Unable to write response size: " + s.error());
    return;
  }
  if (!body.empty()) {
    if (Status s = platform::WritePipeAll(pipe, body.data(), body.size()); !s.ok()) {
      ServiceLog("Unable to write response body: " + s.error());
      return;
    }
  }
  platform::FlushPipe(pipe);
}

// One instance's loop: create it, wait for a client, serve one request, close.
void InstanceLoop(const std::string& pipeName, SECURITY_ATTRIBUTES* security, StopEvent& stop) {
  while (!stop.IsSignalled()) {
    auto created = platform::CreatePipeInstance(pipeName, security);
    if (!created.ok()) {
      // After a create failure the loop waits up to one second on the stop event, which ends early
      // if stop is signalled, and then retries.
      ServiceLog("CreateNamedPipe failed: " + created.error());
      ::WaitForSingleObject(stop.handle(), 1000);
      continue;
    }
    const HANDLE pipe = created.value().get();
    // kFailed simply starts a new pass with a fresh instance; kStopped leaves the loop at once,
    // without the IsSignalled check.
    switch (platform::WaitForClient(pipe, stop.handle())) {
      case platform::ConnectOutcome::kConnected:
        HandleConnection(pipe);
        platform::DisconnectPipe(pipe);
        break;
      case platform::ConnectOutcome::kStopped:
        return;
      case platform::ConnectOutcome::kFailed:
        break;
    }
  }
}

}  // namespace

Result<StopEvent*> StopEvent::Create() {
  auto event = platform::CreateManualResetEvent();
  if (!event.ok()) return Status::Fail(event.error());
  return new StopEvent(std::move(event.value()));
}

void StopEvent::Signal() { ::SetEvent(event_.get()); }

bool StopEvent::IsSignalled() const {
  return ::WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0;
}

Status PipeServer(const std::string& pipeName, StopEvent& stop) {
  platform::SecurityDescriptor security(platform::kServicePipeSddl);
  std::vector<std::thread> loops;
  // Starts kPipeInstances - 1 threads and runs the last loop on the calling thread: with
  // kPipeInstances of 3, that is two threads plus the caller.
  for (int i = 1; i < platform::kPipeInstances; ++i) {
    // The lambdas capture pipeName, security and stop by reference; the joins below keep all three
    // alive until every loop has ended.
    loops.emplace_back([&] { InstanceLoop(pipeName, security.get(), stop); });
  }
  InstanceLoop(pipeName, security.get(), stop);
  for (auto& loop : loops) loop.join();
  return Status::Ok();
}

}  // namespace tavrix::service
