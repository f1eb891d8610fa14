/*
 * Removes routes the VPN engine added but never deleted, working only from the engine's log.
 * RemoveRoutesLeftByOpenVpn reads the last 16 MiB of that log, and RouteRemovalCommands replays
 * its route add and delete lines in order to find the routes still in place. Each remaining route
 * becomes an ip "route del" line in a batch file in the runtime directory. ip runs that file with
 * -force under a 30 s bound, and the file is then unlinked.
 */
#include "route_cleanup.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "log_watch.h"
#include "platform/process.h"
#include "runtime.h"

namespace tavrix::service {
namespace {

constexpr std::size_t kLogLimit = 16 * 1024 * 1024;

struct Route {
  bool v6 = false;
  std::string destination;  // address/prefix
  std::string gateway;      // "" when the route names none
  std::string device;       // "" when the route names none
  // The engine names the device of a route when adding it and not always
  // when deleting it.
  bool operator==(const Route& other) const {
    return v6 == other.v6 && destination == other.destination && gateway == other.gateway;
  }
};

bool IsAddress(const std::string& text, bool v6) {
  unsigned char buffer[16];
  return inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), buffer) == 1;
}

bool IsDestination(const std::string& text, bool v6) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string prefix = text.substr(slash + 1);
  if (prefix.empty() || prefix.size() > 3 ||
      prefix.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  return std::atoi(prefix.c_str()) <= (v6 ? 128 : 32) && IsAddress(text.substr(0, slash), v6);
}

// Allows at most 15 letters, digits, '_', '-' or '.', so a device name can contain no space or
// separator that would add words to the ip batch line.
bool IsDevice(const std::string& text) {
  return !text.empty() && text.size() <= 15 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

// "<dst> via <gw> dev <dev> table ..." after the marker; gateway "0.0.0.0"
// or "::" and device "[NULL]" mean none.
std::optional<Route> ParseRoute(std::string_view rest, bool v6) {
  std::istringstream words{std::string(rest)};
  std::string destination, via, gateway, dev, device;
  if (!(words >> destination >> via >> gateway >> dev >> device) || via != "via" || dev != "dev")
    return std::nullopt;
  if (!IsDestination(destination, v6) || !IsAddress(gateway, v6)) return std::nullopt;
  Route route{v6, destination, gateway, device};
  if (gateway == "0.0.0.0" || gateway == "::") route.gateway.clear();
  if (device == "[NULL]") route.device.clear();
  if (!route.device.empty() && !IsDevice(route.device)) return std::nullopt;
  if (route.gateway.empty() && route.device.empty()) return std::nullopt;
  return route;
}

std::string Command(const Route& route) {
  std::string line = std::string(route.v6 ? "-6 " : "") + "route del " + route.destination;
  if (!route.gateway.empty()) line += " via " + route.gateway;
  if (!route.device.empty()) line += " dev " + route.device;
  return line;
}

// Looks only in these fixed paths, never in PATH; an empty result means none of them is
// executable.
std::string IpExecutable() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

}  // namespace

std::vector<std::string> RouteRemovalCommands(const std::string& log) {
  std::vector<Route> added;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // Strips the carriage return from CRLF lines so the last word of a route compares cleanly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the engine's own lines count, and the marker must open the
    // message: a host name or pushed text echoed into a line makes nothing.
    const auto message = ParseEngineLogLine(EngineLogForm::kOpenVpn, line);
    if (!message) continue;
    const std::string_view text = message->text;
    for (const bool v6 : {false, true}) {
      const std::string_view addMarker = v6 ? "net_route_v6_add: " : "net_route_v4_add: ";
      const std::string_view delMarker = v6 ? "net_route_v6_del: " : "net_route_v4_del: ";
      if (text.starts_with(addMarker)) {
        if (auto route = ParseRoute(text.substr(addMarker.size()), v6)) added.push_back(*route);
      } else if (text.starts_with(delMarker)) {
        const auto route = ParseRoute(text.substr(delMarker.size()), v6);
        // std::erase drops every recorded add equal to this route, so a single delete cancels two
        // identical adds.
        if (route) std::erase(added, *route);
      }
    }
    // A refused add (the route existed before) is not the engine's to delete.
    if (ContainsIgnoreCase(text, "route add command failed") && !added.empty()) added.pop_back();
  }
  std::vector<std::string> commands;
  for (const Route& route : added) commands.push_back(Command(route));
  return commands;
}

void RemoveRoutesLeftByOpenVpn() {
  const std::vector<std::string> commands =
      RouteRemovalCommands(ReadFileTail(RuntimeFilePath(RuntimeFile::kOpenVpnLog), kLogLimit));
  if (commands.empty()) return;
  const std::string ip = IpExecutable();
  if (ip.empty()) {
    ServiceLog("Routes left by the VPN engine could not be removed: ip was not found.");
    return;
  }
  std::string batch;
  for (const std::string& command : commands) batch += command + "\n";
  const std::string path = JoinPath(RuntimeDirectory(), "routes-cleanup.batch");
  if (const Status written = WriteProtectedFile(path, batch); !written.ok()) {
    ServiceLog("Routes left by the VPN engine could not be removed: " + written.error());
    return;
  }
  // -force: a route the engine took down itself is simply missing.
  auto spawned = platform::SpawnProcess({ip, {"-force", "-batch", path}, {}, {}, {}, false, {}});
  // If ip runs past 30 s it is terminated and the cleanup is logged as unfinished; once the batch
  // file has been written, it is unlinked whatever the outcome.
  if (!spawned.ok()) {
    ServiceLog("Routes left by the VPN engine could not be removed: " + spawned.error());
  } else if (!spawned.value()->WaitForExit(std::chrono::seconds(30))) {
    (void)spawned.value()->Terminate(std::chrono::seconds(1), std::chrono::seconds(2));
    ServiceLog("Removing the routes left by the VPN engine did not finish.");
  } else {
    ServiceLog("Removed " + std::to_string(commands.size()) + " routes left by the VPN engine.");
  }
  ::unlink(path.c_str());
}

}  // namespace tavrix::service
