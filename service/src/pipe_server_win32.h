// The request server on Windows: the service's named pipe, one loop per pipe
// instance (at most platform::kPipeInstances), each serving one connection
// at a time.
#pragma once

#include <windows.h>

#include <string>

#include "dispatch.h"
#include "platform/named_pipe.h"
#include "tavrix/status.h"

namespace tavrix::service {

// Manual-reset stop signal, waited for together with a pending connect.
class StopEvent {
 public:
  static Result<StopEvent*> Create();
  void Signal();
  bool IsSignalled() const;
  HANDLE handle() const { return event_.get(); }

 private:
  explicit StopEvent(platform::UniqueHandle event) : event_(std::move(event)) {}
  platform::UniqueHandle event_;
};

// Serves requests on `pipeName` until `stop` is signalled; returns once every
// instance's loop has ended (after the connection it was serving).
Status PipeServer(const std::string& pipeName, StopEvent& stop);

}  // namespace tavrix::service
