// What the service does with one decoded request, who asked, and the status
// rules; the request server of each platform hands its requests here.
#pragma once

#include <string>

#include "platform/process.h"
#include "tavrix/protocol.h"

namespace tavrix::service {

// Who sent a request: the peer credentials of its connection.
struct Caller {
  platform::UserId uid = 0;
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
bool TunnelOwner(platform::UserId& owner);
// Whether any process of this user is alive (its session still there).
bool UserHasProcesses(platform::UserId uid);

}  // namespace tavrix::service
