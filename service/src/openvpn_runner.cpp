// Starts OpenVPN for a start request and follows it until the tunnel is up.
#include "openvpn_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine_policy.h"
#include "engine_state.h"
#include "log_watch.h"
#include "platform/error_text.h"
#include "platform/process.h"
#include "probes.h"
#include "runtime.h"
#include "service_log.h"
#include "service_routes.h"

namespace tavrix::service {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;

ServiceResponse Failure(std::string message) { return {false, "error", std::move(message)}; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Calls `visit` with every LF-separated piece of `text` (a final CR removed);
// stops early when it returns true.
template <typename Visit>
bool ForEachLine(std::string_view text, Visit visit) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (visit(line)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// A bundled engine brings its own OpenSSL provider modules in its folder; the
// system's OpenSSL finds its own otherwise.
std::vector<std::string> EngineEnvironment(const std::string& executable) {
  const std::string folder = DirectoryOf(executable);
  struct stat st {};
  if (::stat(JoinPath(folder, std::string("legacy") + platform::kModuleSuffix).c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    return {"OPENSSL_MODULES=" + folder};
  }
  return {};
}

}  // namespace

bool IsDirectiveLine(std::string_view line, std::string_view name) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  std::string_view rest = line.substr(i);
  if (rest.empty() || rest[0] == '#' || rest[0] == ';') return false;
  if (rest.size() < name.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (LowerAscii(rest[k]) != name[k]) return false;
  }
  return rest.size() == name.size() || rest[name.size()] == ' ' || rest[name.size()] == '\t';
}

bool HasDirective(std::string_view text, std::string_view name) {
  return ForEachLine(text, [&](std::string_view line) { return IsDirectiveLine(line, name); });
}

std::vector<std::string> OpenVpnSearchList(const std::string& serviceDirectory) {
  const std::string exe = std::string("openvpn") + platform::kExecutableSuffix;
  std::vector<std::string> list = {
      JoinPath(JoinPath(JoinPath(serviceDirectory, "openvpn"), "bin"), exe),
      JoinPath(serviceDirectory, exe)};
  for (std::string& path : platform::SystemEnginePaths("openvpn")) list.push_back(std::move(path));
  return list;
}

std::string FindOpenVpnExecutable() {
  return FindFirstExisting(OpenVpnSearchList(ServiceDirectory()));
}

std::vector<std::string> OpenVpnArguments(const std::string& profilePath,
                                          const std::string& logPath) {
  return {"--config", profilePath, "--auth-nocache", "--providers",
          "legacy",   "default",   "--log-append",   logPath};
}

EngineLogMarkers OpenVpnMarkers() {
  EngineLogMarkers markers;
  markers.logPath = RuntimeFilePath(RuntimeFile::kOpenVpnLog);
  markers.form = EngineLogForm::kOpenVpn;
  markers.success = {"Initialization Sequence Completed", "Connected via tun"};
  markers.failure = {"AUTH: Received control message: AUTH_FAILED",
                     "AUTH_FAILED",
                     "Exiting due to fatal error",
                     "ERROR: Cannot open TUN/TAP",
                     "Cannot open TUN/TAP",
                     "All TAP-Windows adapters",
                     "TLS Error",
                     "Options error"};
  // A pushed option the profile keeps out (route-nopull against pushed
  // routes) is logged as an options error in the push context, and the engine
  // carries on to "Initialization Sequence Completed".
  markers.notFailures = {"[PUSH-OPTIONS]"};
  markers.timeoutText = "Timed out waiting for OpenVPN to connect.";
  markers.exitText = "OpenVPN exited before connecting.";
  return markers;
}

std::string OpenVpnDeviceOf(std::string_view message) {
  constexpr std::string_view kOpened = "TUN/TAP device ";
  constexpr std::string_view kSuffix = " opened";
  // Windows: "<driver> device [<adapter name>] opened", the driver being
  // tap-windows6, wintun or ovpn-dco.
  for (std::string_view driver : {"tap-windows6", "wintun", "ovpn-dco"}) {
    if (!message.starts_with(driver) || !message.ends_with("] opened")) continue;
    std::string_view rest = message.substr(driver.size());
    if (!rest.starts_with(" device [")) continue;
    rest = rest.substr(9, rest.size() - 9 - 8);
    return rest.empty() ? std::string() : std::string(rest);
  }
  if (!message.starts_with(kOpened) || !message.ends_with(kSuffix)) return {};
  return std::string(
      message.substr(kOpened.size(), message.size() - kOpened.size() - kSuffix.size()));
}

bool IsOpenVpnRestart(std::string_view message) {
  if (!message.starts_with("SIGUSR1[") && !message.starts_with("SIGHUP[")) return false;
  const std::size_t close = message.find(']');
  return close != std::string_view::npos &&
         message.substr(close + 1) == " received, process restarting";
}

Status WaitForOpenVpn(pid_t enginePid) {
  EngineLogMarkers markers = OpenVpnMarkers();
  std::string device;
  markers.onMessage = [&](const LogMessage& message) {
    if (std::string named = OpenVpnDeviceOf(message.text); !named.empty()) device = named;
  };
  if (Status s = WaitForEngineLog(markers, enginePid); !s.ok()) return s;
  // The engine's own report is not enough: the device it opened must be up.
  if (device.empty()) {
    return Status::Fail("OpenVPN reported a connection without opening a tunnel device.");
  }
  if (!IsNetworkDeviceUp(device)) {
    return Status::Fail("OpenVPN reported a connection, but its tunnel device " + LogField(device) +
                        " is not up.");
  }
  SetEngineDevice(device);
  return Status::Ok();
}

ServiceResponse StartOpenVpn(const ServiceRequest& request) {
  if (request.ovpn.empty()) return Failure("OpenVPN configuration is empty.");
  if (request.username.empty() || request.password.empty()) {
    return Failure("VPN username or password is empty.");
  }
  const std::string credentialsPath = RuntimeFilePath(RuntimeFile::kCredentials);
  // Checked before anything is stopped or written: a refused profile changes
  // nothing. The engine reads the checked profile, never the caller's text.
  auto prepared = PrepareOpenVpnProfile(request.ovpn, credentialsPath);
  if (!prepared.ok()) return Failure(prepared.error());
  // The split routes are laid by the service, not read by the engine.
  const SplitProfile split = TakeServiceRoutes(prepared.value());
  const std::string& profile = split.engineProfile;
  if (!StopEngineProcess()) return Failure("The previous VPN process could not be stopped.");
  if (Status s = CreateRuntimeDirectory(); !s.ok()) {
    return Failure("Unable to create runtime directory: " + s.error());
  }

  const std::string profilePath = RuntimeFilePath(RuntimeFile::kOpenVpnProfile);
  const std::string logPath = RuntimeFilePath(RuntimeFile::kOpenVpnLog);
  if (Status s =
          WriteProtectedFile(credentialsPath, request.username + "\n" + request.password + "\n");
      !s.ok()) {
    return Failure("Unable to write OpenVPN auth file: " + s.error());
  }
  if (Status s = WriteProtectedFile(profilePath, profile); !s.ok()) {
    ::unlink(credentialsPath.c_str());
    return Failure("Unable to write OpenVPN config file: " + s.error());
  }
  const std::string executable = FindOpenVpnExecutable();
  if (executable.empty()) {
    ::unlink(credentialsPath.c_str());
    return Failure(
        "openvpn.exe was not found. Place it under openvpn\\bin next to TavrixVpnSvc.exe or "
        "install OpenVPN under Program Files.");
  }
  ::unlink(logPath.c_str());
  // What the engine adds beside its tunnel is told from what was there before.
  const std::vector<RouteSpec> routesBefore = ForeignRoutes();

  platform::SpawnOptions options;
  options.executable = executable;
  options.arguments = OpenVpnArguments(profilePath, logPath);
  options.workingDirectory = ServiceDirectory();
  options.extraEnvironment = EngineEnvironment(executable);
  auto spawned = platform::SpawnProcess(options);
  if (!spawned.ok()) {
    ::unlink(credentialsPath.c_str());
    return Failure("Unable to start openvpn.exe: " + spawned.error());
  }
  std::shared_ptr<platform::ProcessHandle> process(std::move(spawned.value()));
  const pid_t pid = process->pid();
  RegisterEngineProcess(process, pid, "openvpn");
  ServiceLog("OpenVPN started for node " + std::to_string(request.nodeId) + " " +
             LogField(request.nodeName));
  // Routes by the net gateway do not depend on the tunnel: laid while the
  // engine connects.
  if (Status s = LayNetGatewayRoutes(split.routes); !s.ok()) {
    ServiceLog("The routes by the net gateway could not be laid: " + LogField(s.error()));
  }

  if (Status s = WaitForOpenVpn(pid); !s.ok()) {
    StopEngineProcess();
    return Failure(s.error());
  }
  if (Status s = LayTunnelRoutes(split.routes, EngineDevice()); !s.ok()) {
    ServiceLog("The routes through the tunnel could not be laid: " + LogField(s.error()));
  }
  if (Status s = AdoptEngineRoutes(routesBefore, EngineDevice()); !s.ok()) {
    ServiceLog("The engine's routes could not be taken over: " + LogField(s.error()));
  }
  // The default route goes into the tunnel: IPv6 must not leave beside it.
  if (HasDirective(profile, "redirect-gateway")) {
    if (Status s = BlockIpv6OutsideTunnel(EngineDevice()); !s.ok()) {
      ServiceLog("IPv6 outside the tunnel could not be blocked: " + LogField(s.error()));
    }
  }
  if (!HasDirective(profile, "route-nopull") && !ProbeTunnel()) {
    StopEngineProcess();
    return Failure("OpenVPN started, but tunnel connectivity checks failed.");
  }
  MarkEngineConnected();
  return {true, "connected", "OpenVPN connected."};
}

}  // namespace tavrix::service
