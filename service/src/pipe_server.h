// The request server: one connection at a time on the service socket.
#pragma once

#include <string>

#include "platform/fd.h"
#include "tavrix/protocol.h"
#include "tavrix/status.h"

namespace tavrix::service {

// Manual-reset stop signal, pollable together with the listening socket.
class StopEvent {
 public:
  static Result<StopEvent*> Create();
  void Signal();
  bool IsSignalled() const;
  int fd() const { return fd_.get(); }

 private:
  explicit StopEvent(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
};

// Serves requests on `socketPath` until `stop` is signalled.
void PipeServer(const std::string& socketPath, bool serviceMode, StopEvent& stop);
// Serves one request on a connected socket; never fails towards the caller.
void HandleConnection(int fd);
protocol::ServiceResponse DispatchCommand(const protocol::ServiceRequest& request);
// "connected", "connecting" or "disconnected".
std::string EvaluateStatus();

}  // namespace tavrix::service
