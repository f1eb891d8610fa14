#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavrix/protocol.h"
#include "tavrix/status.h"

namespace tavrix::service {

protocol::ServiceResponse StartOpenVpn(const protocol::ServiceRequest& request);
protocol::ServiceResponse StartSingBox(const protocol::ServiceRequest& request);

// Wire names ("openvpn", "sing_box") of the engines whose executable is found
// now, in that order.
std::vector<std::string> InstalledEngines();

// Tells the engine record which executables are ours, so that an engine left
// running by a killed service is recognised and stopped. Called once at start-up.
void InstallEngineExecutableLookup();

// ---- OpenVPN runner parts

// Whether `line` is the directive `name` (lower case): leading blanks skipped,
// comments excluded, the name followed by a blank or the end of the line.
bool IsDirectiveLine(std::string_view line, std::string_view name);
bool HasDirective(std::string_view text, std::string_view name);
// First existing regular file of the search list, or "".
std::string FindOpenVpnExecutable();
std::vector<std::string> OpenVpnSearchList(const std::string& serviceDirectory);
// The OpenVPN log's markers (see log_watch.h for the line form).
struct EngineLogMarkers OpenVpnMarkers();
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

// ---- sing-box runner parts

std::string FindSingBoxExecutable();
std::vector<std::string> SingBoxSearchList(const std::string& serviceDirectory);
// The shape test: first non-blank character '{', last one '}'.
bool LooksLikeJsonObject(std::string_view text);
Status CheckSingBoxConfig(const std::string& executable, const std::string& configPath);
struct EngineLogMarkers SingBoxMarkers();
Status WaitForSingBox(pid_t enginePid = 0);

// Creates the runtime folder (only its last part); fails with the error text
// when it cannot be made or is not a folder.
Status CreateRuntimeDirectory();

// First path of `candidates` that names an existing regular file, or "".
std::string FindFirstExisting(const std::vector<std::string>& candidates);

}  // namespace tavrix::service
