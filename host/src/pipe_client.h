// The host's side of the service socket: one request per connection, the
// portable service started from the host's folder when no socket answers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "tavrix/protocol.h"
#include "tavrix/status.h"

namespace tavrix::host {

// What SendVpnServiceRequest returns; `errorCode` is empty when `ok`.
struct VpnCallResult {
  bool ok = false;
  std::string errorCode;
  std::string status;
  std::string message;
};

// File name of the service program next to the host.
inline constexpr char kServiceProgramName[] = "TavrixVpnSvc";

// Knobs for tests; the defaults are the product's behaviour.
struct PipeClientOptions {
  // Socket paths tried in order; empty: the service path, then this user's console path.
  std::vector<std::string> socketPaths;
  // Folder searched for the service program; unset: HostDirectory().
  std::optional<std::string> hostDirectory;
  int attempts = 6;
  std::chrono::milliseconds launchSettle{300};  // pause after starting the program
  std::chrono::milliseconds retryDelay{300};    // between attempts once it was started
  std::chrono::milliseconds busyWait{1500};     // wait for a busy server
};

// Folder of the host's own executable; empty when it cannot be determined.
std::string HostDirectory();

// Starts the service program in console mode from `hostDirectory`, detached
// in a session of its own. The host never stops it.
Status LaunchPortableService(const PipeClientOptions& options = {});

// Connects to the service, retrying while it is busy and starting the
// portable service once when no socket exists. A socket whose folder or
// server is not root's or this user's own is refused at once (nothing is
// sent, nothing launched); SendVpnServiceRequest reports it as
// VPN_SERVICE_UNTRUSTED.
Result<platform::UniqueFd> OpenServicePipe(const PipeClientOptions& options = {});

// One request/response exchange; every failure is a VpnCallResult with a VPN_ code.
VpnCallResult SendVpnServiceRequest(const protocol::ServiceRequest& request,
                                    const PipeClientOptions& options = {});

}  // namespace tavrix::host
