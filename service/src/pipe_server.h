// The request server: one event loop serves every connection on the service
// socket at once; start and stop run on worker threads, one at a time.
#pragma once

#include <sys/types.h>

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

// Who sent a request: the peer credentials of its connection.
struct Caller {
  uid_t uid = 0;
  pid_t pid = 0;
  bool known = false;  // false: treated as nobody's (never root, never an owner)
};

protocol::ServiceResponse DispatchCommand(const protocol::ServiceRequest& request,
                                          const Caller& caller);
// What "status" answers: "connected", "connecting", "reconnecting" (the
// tunnel was up and the engine is re-establishing it, or the network under it
// is gone; the message counts the engine's restarts) or "disconnected".
struct StatusReport {
  std::string status;
  std::string message;
};
StatusReport ReportStatus();
std::string EvaluateStatus();

// The uid that started the running tunnel, when one runs.
bool TunnelOwner(uid_t& owner);
// Whether any process of this user is alive (its session still there).
bool UserHasProcesses(uid_t uid);

}  // namespace tavrix::service
