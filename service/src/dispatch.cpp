// What the service does with one decoded request, who may do it, and the
// status rules.
#include "dispatch.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "engine_executables.h"
#include "engine_state.h"
#include "log_watch.h"
#include "openvpn_runner.h"
#include "runtime.h"
#include "service_log.h"
#include "singbox_runner.h"

namespace tavrix::service {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;

ServiceResponse Failure(std::string message) { return {false, "error", std::move(message)}; }

constexpr char kBusy[] =
    "The VPN service is busy starting a tunnel. Try again when that start has finished.";
constexpr char kNotOwner[] =
    "The VPN tunnel was started by another user of this computer; only that user or an "
    "administrator can change it.";

std::atomic<bool> g_starting{false};
std::mutex g_ownerMutex;
bool g_hasOwner = false;  // guarded by g_ownerMutex
platform::UserId g_owner = 0;

void SetOwner(platform::UserId uid) {
  std::lock_guard lock(g_ownerMutex);
  g_hasOwner = true;
  g_owner = uid;
}

// Start and stop change the tunnel; root may always, anyone while no tunnel
// runs or when it is their own. A tunnel whose owner has no process left (the
// session is gone) may be replaced by the next user who starts one.
bool MayChangeTunnel(const Caller& caller, bool starting) {
  if (caller.known && caller.uid == 0) return true;
  platform::UserId owner = 0;
  if (!TunnelOwner(owner)) return true;
  if (caller.known && caller.uid == owner) return true;
  if (starting && !UserHasProcesses(owner)) {
    ServiceLog("The tunnel of uid " + std::to_string(owner) +
               " is taken over: that user has no session left.");
    return true;
  }
  ServiceLog("Refused a change to the tunnel of uid " + std::to_string(owner) + " from uid " +
             (caller.known ? std::to_string(caller.uid) : std::string("unknown")));
  return false;
}

ServiceResponse Start(const ServiceRequest& request, const Caller& caller) {
  if (request.engine != "sing_box" && request.engine != "openvpn" && !request.engine.empty()) {
    return Failure("Unsupported VPN engine: " + request.engine);
  }
  if (g_starting.exchange(true)) return Failure(kBusy);
  struct Clear {
    ~Clear() { g_starting.store(false); }
  } clear;
  std::lock_guard lock(OperationMutex());
  if (!MayChangeTunnel(caller, true)) return Failure(kNotOwner);
  SetOwner(caller.known ? caller.uid : static_cast<platform::UserId>(-1));
  if (request.engine == "sing_box") return StartSingBox(request);
  return StartOpenVpn(request);
}

ServiceResponse Stop(const Caller& caller) {
  std::lock_guard lock(OperationMutex());
  if (!MayChangeTunnel(caller, false)) return Failure(kNotOwner);
  if (!StopEngineProcess()) return Failure("The VPN process could not be stopped.");
  ServiceLog("VPN stopped.");
  return {true, "disconnected", "VPN stopped."};
}

// Read-only and open to every caller; anything beyond the command is refused.
ServiceResponse Engines(const ServiceRequest& request) {
  ServiceRequest bare;
  bare.command = request.command;
  if (!(request == bare)) return Failure("The engines request takes no arguments.");
  std::string names;
  for (const std::string& name : InstalledEngines()) names += (names.empty() ? "" : " ") + name;
  return {true, "", names};
}

struct TailState {
  bool connected = false;  // the last marker in the tail is the success marker
  int restarts = 0;        // restarts after the last success marker (all, when none)
  std::string device;      // the last device the engine reported opening
};

TailState ReadOpenVpnTail(const std::string& log) {
  const EngineLogMarkers markers = OpenVpnMarkers();
  TailState state;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto message = ParseEngineLogLine(EngineLogForm::kOpenVpn, line);
    if (!message) continue;
    if (std::string device = OpenVpnDeviceOf(message->text); !device.empty()) {
      state.device = device;
    } else if (IsSuccessMessage(*message, markers)) {
      state.connected = true;
      state.restarts = 0;
    } else if (IsOpenVpnRestart(message->text)) {
      state.connected = false;
      ++state.restarts;
    }
  }
  return state;
}

StatusReport Reconnecting(int attempt) {
  return {"reconnecting", "OpenVPN is reconnecting (attempt " + std::to_string(attempt) + ")."};
}

}  // namespace

bool TunnelOwner(platform::UserId& owner) {
  if (!IsEngineRunning()) return false;
  std::lock_guard lock(g_ownerMutex);
  owner = g_owner;
  return g_hasOwner;
}

bool UserHasProcesses(platform::UserId uid) { return platform::UserHasProcesses(uid); }

ServiceResponse DispatchCommand(const ServiceRequest& request, const Caller& caller) {
  if (request.command == "start") return Start(request, caller);
  if (request.command == "stop") return Stop(caller);
  if (request.command == "status") {
    StatusReport report = ReportStatus();
    return {true, std::move(report.status), std::move(report.message)};
  }
  if (request.command == "engines") return Engines(request);
  return Failure("Unknown VPN command: " + request.command);
}

std::string EvaluateStatus() { return ReportStatus().status; }

StatusReport ReportStatus() {
  if (!IsEngineRunning()) return {"disconnected", ""};
  constexpr std::size_t kTail = 65536;
  if (RegisteredEngineName() == "sing_box") {
    const std::string log = ReadFileTail(RuntimeFilePath(RuntimeFile::kSingBoxLog), kTail);
    return {IsFailureLine(log, SingBoxMarkers()) ? "connecting" : "connected", ""};
  }
  if (IsNetworkAway()) {
    return {"reconnecting", "The network is gone; the tunnel comes back with it."};
  }
  const TailState tail =
      ReadOpenVpnTail(ReadFileTail(RuntimeFilePath(RuntimeFile::kOpenVpnLog), kTail));
  // Once the tunnel was up, anything short of up again is a reconnection
  // (the success line may also have left a long log's tail by now).
  const bool once = EngineHasConnected();
  if (tail.restarts > 0) return once ? Reconnecting(tail.restarts) : StatusReport{"connecting", ""};
  if (!tail.connected && !once) return {"connecting", ""};
  // The engine's word alone is not enough: its device must be there and up.
  const std::string device = tail.device.empty() ? EngineDevice() : tail.device;
  if (IsNetworkDeviceUp(device)) return {"connected", ""};
  return once ? Reconnecting(1) : StatusReport{"connecting", ""};
}

}  // namespace tavrix::service
