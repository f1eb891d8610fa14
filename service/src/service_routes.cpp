#include "service_routes.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <mutex>
#include <sstream>
#include <string_view>

#include "route_journal.h"
#include "runtime.h"

namespace tavrix::service {
namespace {

// One journal, written and cleared by the start, the stop and the status loop.
std::mutex& JournalMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool ParseMetric(const std::string& text, std::uint32_t& metric) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  metric = static_cast<std::uint32_t>(std::stoul(text));
  return true;
}

// The route of one line, or nothing when the line is not one the service lays.
std::optional<ProfileRoute> RouteOfLine(const std::vector<std::string>& words,
                                        std::uint32_t defaultMetric) {
  ProfileRoute route;
  std::uint32_t metric = defaultMetric;
  if (words[0] == "route" && (words.size() == 4 || words.size() == 5)) {
    if (words[3] != "net_gateway" && words[3] != "vpn_gateway") return std::nullopt;
    if (words.size() == 5 && !ParseMetric(words[4], metric)) return std::nullopt;
    auto spec = ParseRouteSpec(words[1], words[2]);
    if (!spec.ok()) return std::nullopt;
    route.destination = spec.value();
    route.byNetGateway = words[3] == "net_gateway";
  } else if (words[0] == "route-ipv6" && (words.size() == 2 || words.size() == 3)) {
    if (words.size() == 3 && !ParseMetric(words[2], metric)) return std::nullopt;
    auto spec = ParseRouteSpec(words[1]);
    if (!spec.ok() || spec.value().family != AF_INET6) return std::nullopt;
    route.destination = spec.value();
  } else {
    return std::nullopt;
  }
  route.destination.metric = metric;
  return route;
}

// Journals the routes, then adds them (or, with `adopt`, makes the equal
// routes already there ours).
Status Lay(std::vector<RouteSpec> specs, const char* what, bool adopt = false) {
  if (specs.empty()) return Status::Ok();
  std::lock_guard lock(JournalMutex());
  // Recorded before they are added: a service killed half-way leaves a
  // journal that names everything it may have laid.
  if (Status s = AppendToJournal(RouteJournalPath(), specs); !s.ok()) return s;
  auto netlink = RouteNetlink::Open();
  if (!netlink.ok()) return Status::Fail(netlink.error());
  auto added = adopt ? netlink.value().AdoptRoutes(specs) : netlink.value().AddRoutes(specs);
  if (!added.ok()) return Status::Fail(added.error());
  std::size_t existing = 0;
  for (const auto& [index, err] : added.value().failures) {
    if (err == EEXIST) {
      ++existing;
      continue;
    }
    ServiceLog(std::string("A route ") + what + " could not be laid (" +
               DescribeRoute(specs[index]) + "): " + std::to_string(err));
  }
  ServiceLog((adopt ? "Took over " : "Laid ") + std::to_string(added.value().applied) + " routes " +
             what + " (" + std::to_string(existing) + " already present).");
  return Status::Ok();
}

}  // namespace

SplitProfile TakeServiceRoutes(const std::string& profile) {
  // The profile is in the gate's canonical form: one directive per line, block
  // lines between a lone "<tag>" and "</tag>". Each line is read once; the
  // profile-wide settings (route-metric, a tap device) may follow the routes.
  struct Line {
    std::string_view text;
    std::vector<std::string> words;  // empty for block lines: never taken
  };
  std::vector<Line> lines;
  std::uint32_t defaultMetric = 0;
  bool tap = false;
  std::string block;
  for (std::size_t start = 0; start < profile.size();) {
    std::size_t end = profile.find('\n', start);
    if (end == std::string::npos) end = profile.size();
    Line line{std::string_view(profile).substr(start, end - start), {}};
    start = end + 1;
    std::vector<std::string> words = Words(line.text);
    if (!block.empty()) {
      if (words.size() == 1 && words[0] == "</" + block + ">") block.clear();
    } else if (words.size() == 1 && words[0].size() > 2 && words[0].front() == '<') {
      block = words[0].substr(1, words[0].size() - 2);
    } else if (!words.empty()) {
      if (words[0] == "route-metric" && words.size() == 2) ParseMetric(words[1], defaultMetric);
      tap = tap || (words.size() == 2 && ((words[0] == "dev" && words[1].starts_with("tap")) ||
                                          (words[0] == "dev-type" && words[1] == "tap")));
      line.words = std::move(words);
    }
    lines.push_back(std::move(line));
  }
  SplitProfile out;
  for (const Line& line : lines) {
    if (!tap && !line.words.empty()) {
      if (auto route = RouteOfLine(line.words, defaultMetric)) {
        out.routes.push_back(*route);
        continue;
      }
    }
    out.engineProfile.append(line.text);
    out.engineProfile.push_back('\n');
  }
  return out;
}

std::string RouteJournalPath() { return JoinPath(RuntimeDirectory(), "routes.journal"); }

Status LayNetGatewayRoutes(const std::vector<ProfileRoute>& routes) {
  std::vector<RouteSpec> specs;
  for (const ProfileRoute& route : routes) {
    if (route.byNetGateway) specs.push_back(route.destination);
  }
  if (specs.empty()) return Status::Ok();
  auto netlink = RouteNetlink::Open();
  if (!netlink.ok()) return Status::Fail(netlink.error());
  auto gateway = netlink.value().FindDefaultRoute(AF_INET);
  if (!gateway.ok()) return Status::Fail(gateway.error());
  for (RouteSpec& spec : specs) {
    spec.gateway = gateway.value().gateway;
    spec.ifindex = gateway.value().ifindex;
  }
  return Lay(std::move(specs), "by the net gateway");
}

Status LayTunnelRoutes(const std::vector<ProfileRoute>& routes, const std::string& device) {
  const unsigned ifindex = ::if_nametoindex(device.c_str());
  if (ifindex == 0) return Status::Fail("The tunnel device " + LogField(device) + " is gone.");
  std::vector<RouteSpec> specs;
  for (const ProfileRoute& route : routes) {
    if (route.byNetGateway) continue;
    RouteSpec spec = route.destination;
    // The tunnel is a point-to-point device: its routes need no gateway.
    spec.ifindex = static_cast<int>(ifindex);
    specs.push_back(spec);
  }
  return Lay(std::move(specs), "through the tunnel");
}

std::vector<RouteSpec> ForeignRoutes() {
  std::vector<RouteSpec> routes;
  auto netlink = RouteNetlink::Open();
  if (!netlink.ok()) return routes;
  for (const int family : {AF_INET, AF_INET6}) {
    auto dump = netlink.value().DumpRoutes(family);
    if (!dump.ok()) continue;
    for (const InstalledRoute& installed : dump.value()) {
      const RouteSpec& route = installed.route;
      if (route.table != RT_TABLE_MAIN || route.type != RTN_UNICAST || !route.gateway ||
          installed.protocol == kRouteProtocol || installed.protocol == RTPROT_KERNEL) {
        continue;
      }
      routes.push_back(route);
    }
  }
  return routes;
}

Status AdoptEngineRoutes(const std::vector<RouteSpec>& before, const std::string& device) {
  const int tunnel = static_cast<int>(::if_nametoindex(device.c_str()));
  std::vector<RouteSpec> fresh;
  for (const RouteSpec& route : ForeignRoutes()) {
    // Routes on the tunnel device go with the device.
    if (route.ifindex == tunnel) continue;
    bool known = false;
    for (const RouteSpec& old : before) known = known || old == route;
    if (!known) fresh.push_back(route);
  }
  return Lay(std::move(fresh), "the VPN engine laid beside its tunnel", true);
}

bool HasGlobalIpv6(const std::string& device) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET6 || device != a->ifa_name) {
      continue;
    }
    const auto* address = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
    found =
        !IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&address->sin6_addr);
  }
  ::freeifaddrs(list);
  return found;
}

Status BlockIpv6OutsideTunnel(const std::string& device) {
  if (HasGlobalIpv6(device)) return Status::Ok();
  std::vector<RouteSpec> specs;
  for (const char* half : {"::/1", "8000::/1"}) {
    auto spec = ParseRouteSpec(half);
    if (!spec.ok()) return Status::Fail(spec.error());
    spec.value().type = RTN_UNREACHABLE;
    specs.push_back(spec.value());
  }
  return Lay(std::move(specs), "blocking IPv6 outside the tunnel");
}

void RemoveServiceRoutes() {
  std::lock_guard lock(JournalMutex());
  auto removed = RemoveJournaledRoutes(RouteJournalPath());
  if (!removed.ok()) {
    ServiceLog("The routes of the journal could not be removed: " + LogField(removed.error()));
  } else if (removed.value().routesRemoved + removed.value().rulesRemoved > 0) {
    ServiceLog("Removed " + std::to_string(removed.value().routesRemoved) +
               " routes the service had laid.");
  }
}

}  // namespace tavrix::service
