// The request server: one event loop serves every connection on the service
// socket at once; start and stop run on worker threads, one at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "dispatch.h"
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

// Open connections one user may hold, and all users together; a connection
// past either bound is closed at once.
inline constexpr int kMaxConnectionsPerUser = 128;
inline constexpr int kMaxConnections = 1024;

// Serves requests on `socketPath` until `stop` is signalled. `onListening` runs
// once, when the socket first accepts connections. A console server (not
// `serviceMode`) that finds another server live on the path fails at once;
// otherwise it only returns when stopped, once the answers of the start and
// stop requests still running have been written.
Status PipeServer(const std::string& socketPath, bool serviceMode, StopEvent& stop,
                  const std::function<void()>& onListening = {});

}  // namespace tavrix::service
