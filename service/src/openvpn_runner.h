// Starts OpenVPN for a start request and follows it until the tunnel is up,
// and the parts of that run the tests reach one by one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavrix/protocol.h"
#include "tavrix/status.h"

namespace tavrix::service {

struct EngineLogMarkers;

protocol::ServiceResponse StartOpenVpn(const protocol::ServiceRequest& request);

// Whether `line` is the directive `name` (lower case): leading blanks skipped,
// comments excluded, the name followed by a blank or the end of the line.
bool IsDirectiveLine(std::string_view line, std::string_view name);
bool HasDirective(std::string_view text, std::string_view name);
// First existing regular file of the search list, or "".
std::string FindOpenVpnExecutable();
std::vector<std::string> OpenVpnSearchList(const std::string& serviceDirectory);
// The OpenVPN log's markers (see log_watch.h for the line form).
EngineLogMarkers OpenVpnMarkers();
// The device name of OpenVPN's "TUN/TAP device <name> opened" message, or "".
std::string OpenVpnDeviceOf(std::string_view message);
// "SIGUSR1[soft,ping-restart] received, process restarting" and its kin: the
// engine drops its connection and builds it again (a ping timeout, a reset
// connection, a restart the service asked for).
bool IsOpenVpnRestart(std::string_view message);
// Follows the OpenVPN log until a success or failure marker, the engine's exit
// or the start bound, then requires the tunnel device the engine named to be
// up. `enginePid` lets the wait wake when the engine exits.
Status WaitForOpenVpn(pid_t enginePid = 0);
// The OpenVPN argument vector (without argv[0]).
std::vector<std::string> OpenVpnArguments(const std::string& profilePath,
                                          const std::string& logPath);

}  // namespace tavrix::service
