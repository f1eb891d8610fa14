// The request server: one connection at a time on the service socket.
#pragma once

#include <functional>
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

// Serves requests on `socketPath` until `stop` is signalled. `onListening` runs
// once, when the socket first accepts connections. A console server (not
// `serviceMode`) that finds another server live on the path fails at once;
// otherwise it only returns when stopped.
Status PipeServer(const std::string& socketPath, bool serviceMode, StopEvent& stop,
                  const std::function<void()>& onListening = {});
// Serves one request on a connected socket; never fails towards the caller.
void HandleConnection(int fd);
protocol::ServiceResponse DispatchCommand(const protocol::ServiceRequest& request);
// "connected", "connecting" or "disconnected".
std::string EvaluateStatus();

}  // namespace tavrix::service
