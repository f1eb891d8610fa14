#include "service_routes.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

#include "route_journal.h"
#include "runtime.h"
#include "service_log.h"

namespace tavrix::service {
namespace {

// One journal, written and cleared by the start, the stop and the status loop.
std::mutex& JournalMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// The routes of the running tunnel and the network they are laid on; guarded
// by JournalMutex().
struct TunnelPlan {
  bool active = false;
  std::vector<ProfileRoute> routes;
  std::vector<RouteSpec> adopted;  // the engine's routes beside its tunnel
  bool away = false;               // laid while there was no default route
  std::optional<IpBytes> gateway;
  int ifindex = 0;
};

TunnelPlan& Plan() {
  static auto* plan = new TunnelPlan;
  return *plan;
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
  auto netlink = RouteNetlink::Open();
  if (!netlink.ok()) return Status::Fail(netlink.error());
  auto gateway = netlink.value().FindDefaultRoute(AF_INET);
  {
    std::lock_guard lock(JournalMutex());
    TunnelPlan& plan = Plan();
    plan = TunnelPlan{true, routes, {}, !gateway.ok(), {}, 0};
    if (gateway.ok()) {
      plan.gateway = gateway.value().gateway;
      plan.ifindex = gateway.value().ifindex;
    }
  }
  if (specs.empty()) return Status::Ok();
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
  if (Status s = Lay(fresh, "the VPN engine laid beside its tunnel", true); !s.ok()) return s;
  std::lock_guard lock(JournalMutex());
  if (Plan().active) Plan().adopted.insert(Plan().adopted.end(), fresh.begin(), fresh.end());
  return Status::Ok();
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
  Plan() = TunnelPlan{};
  auto removed = RemoveJournaledRoutes(RouteJournalPath());
  if (!removed.ok()) {
    ServiceLog("The routes of the journal could not be removed: " + LogField(removed.error()));
  } else if (removed.value().routesRemoved + removed.value().rulesRemoved > 0) {
    ServiceLog("Removed " + std::to_string(removed.value().routesRemoved) +
               " routes the service had laid.");
  }
}

namespace {

// Routes of one table are told apart by these (the kernel's own key; IPv6
// shows metric 0 as 1024).
using RouteKey = std::tuple<int, IpBytes, std::uint8_t, std::uint32_t, std::uint32_t>;

RouteKey KeyOf(const RouteSpec& route) {
  const std::uint32_t metric = route.family == AF_INET6 && route.metric == 0 ? 1024 : route.metric;
  return {route.family, route.destination, route.prefix, route.table, metric};
}

// Every follow journals the routes' new forms; the forms they replaced are
// dropped again, so roaming between networks all day keeps the journal at the
// size of one set of routes. A form is dropped only where the new one is in
// place (not for `unsettled` keys).
void CompactJournal(const std::vector<RouteSpec>& wanted, const std::set<RouteKey>& unsettled) {
  auto journal = ReadJournal(RouteJournalPath());
  if (!journal.ok()) {
    ServiceLog("The route journal could not be compacted: " + LogField(journal.error()));
    return;
  }
  std::map<RouteKey, std::string> current;  // key -> the line of its form now
  for (const RouteSpec& spec : wanted) current[KeyOf(spec)] = JournalLine(spec);
  std::vector<RouteSpec> kept;
  std::set<std::string> seen;
  for (const RouteSpec& route : journal.value().routes) {
    const std::string line = JournalLine(route);
    const RouteKey key = KeyOf(route);
    auto it = current.find(key);
    const bool superseded = it != current.end() && it->second != line && !unsettled.count(key);
    if (!superseded && seen.insert(line).second) kept.push_back(route);
  }
  std::vector<RuleSpec> rules;
  std::set<std::string> seenRules;
  for (const RuleSpec& rule : journal.value().rules) {
    if (seenRules.insert(JournalLine(rule)).second) rules.push_back(rule);
  }
  if (Status s = RewriteJournal(RouteJournalPath(), kept, rules); !s.ok()) {
    ServiceLog("The route journal could not be compacted: " + LogField(s.error()));
  }
}

// Whether `gateway` is on a link of device `ifindex` (a route of the main
// table straight on that device covers it); without a gateway, whether the
// device has such a route at all.
bool StillOnLink(const std::vector<InstalledRoute>& routes, const std::optional<IpBytes>& gateway,
                 int ifindex) {
  if (ifindex <= 0) return false;
  for (const InstalledRoute& installed : routes) {
    const RouteSpec& route = installed.route;
    if (route.family != AF_INET || route.table != RT_TABLE_MAIN || route.type != RTN_UNICAST ||
        route.gateway || route.ifindex != ifindex) {
      continue;
    }
    if (!gateway) return true;
    bool inside = true;
    for (int bit = 0; bit < route.prefix && inside; ++bit) {
      const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
      inside = ((*gateway)[bit / 8] & mask) == (route.destination[bit / 8] & mask);
    }
    if (inside) return true;
  }
  return false;
}

}  // namespace

Result<NetworkChange> FollowNetwork(const std::string& device) {
  std::lock_guard lock(JournalMutex());
  TunnelPlan& plan = Plan();
  if (!plan.active) return NetworkChange::kNone;
  auto netlink = RouteNetlink::Open();
  if (!netlink.ok()) return Status::Fail(netlink.error());
  const int tunnel = device.empty() ? 0 : static_cast<int>(::if_nametoindex(device.c_str()));

  std::vector<InstalledRoute> installed;
  for (const int family : {AF_INET, AF_INET6}) {
    auto dump = netlink.value().DumpRoutes(family);
    if (!dump.ok()) return Status::Fail(dump.error());
    installed.insert(installed.end(), dump.value().begin(), dump.value().end());
  }
  // The network under the tunnel: the default route beside the tunnel device.
  std::optional<DefaultRoute> physical = BestDefaultRoute(installed, AF_INET, tunnel);
  // A profile's (or a server's) "redirect-gateway" without def1 replaces the
  // default route by one into the tunnel: the network the routes were laid on
  // is still there as long as its gateway is on a link of its device.
  if (!physical && !plan.away && StillOnLink(installed, plan.gateway, plan.ifindex)) {
    physical = DefaultRoute{AF_INET, plan.gateway, plan.ifindex, 0};
  }

  // What should be there now: the routes around the tunnel on the current
  // network (or unreachable without one), and the tunnel's own on its device.
  std::vector<RouteSpec> wanted;
  const auto around = [&](RouteSpec spec) {
    if (spec.family != AF_INET) return;  // the net gateway is an IPv4 one
    if (physical) {
      spec.type = RTN_UNICAST;
      spec.gateway = physical->gateway;
      spec.ifindex = physical->ifindex;
    } else {
      spec.type = RTN_UNREACHABLE;
      spec.gateway.reset();
      spec.ifindex = 0;
    }
    wanted.push_back(spec);
  };
  for (const ProfileRoute& route : plan.routes) {
    if (route.byNetGateway) {
      around(route.destination);
    } else if (tunnel > 0) {
      RouteSpec spec = route.destination;
      spec.ifindex = tunnel;
      wanted.push_back(spec);
    }
  }
  for (const RouteSpec& route : plan.adopted) around(route);

  std::map<RouteKey, const InstalledRoute*> byKey;
  for (const InstalledRoute& route : installed) byKey.emplace(KeyOf(route.route), &route);
  std::vector<RouteSpec> missing;
  std::vector<RouteSpec> moved;
  for (const RouteSpec& spec : wanted) {
    auto it = byKey.find(KeyOf(spec));
    if (it == byKey.end()) {
      missing.push_back(spec);
      continue;
    }
    const InstalledRoute& there = *it->second;
    // Someone else's route of that destination stays theirs.
    if (there.protocol != kRouteProtocol) continue;
    if (there.route.type != spec.type || there.route.gateway != spec.gateway ||
        there.route.ifindex != spec.ifindex) {
      moved.push_back(spec);
    }
  }

  std::vector<RouteSpec> journaled = missing;
  journaled.insert(journaled.end(), moved.begin(), moved.end());
  if (!journaled.empty()) {
    if (Status s = AppendToJournal(RouteJournalPath(), journaled); !s.ok()) return s;
    std::size_t laid = 0;
    std::set<RouteKey> unsettled;  // keys whose old form may still be in the kernel
    for (const bool adopt : {false, true}) {
      const std::vector<RouteSpec>& specs = adopt ? moved : missing;
      if (specs.empty()) continue;
      auto done = adopt ? netlink.value().AdoptRoutes(specs) : netlink.value().AddRoutes(specs);
      if (!done.ok()) return Status::Fail(done.error());
      laid += done.value().applied;
      for (const auto& [index, err] : done.value().failures) {
        unsettled.insert(KeyOf(specs[index]));
        if (err == EEXIST) continue;
        ServiceLog("A route could not follow the network (" + DescribeRoute(specs[index]) +
                   "): " + std::to_string(err));
      }
    }
    CompactJournal(wanted, unsettled);
    ServiceLog("Routes follow the network: " + std::to_string(moved.size()) + " moved, " +
               std::to_string(missing.size()) + " laid again (" + std::to_string(laid) +
               " applied).");
  }

  const bool relaid = !journaled.empty();
  NetworkChange change = relaid ? NetworkChange::kRepaired : NetworkChange::kNone;
  if (!physical) {
    if (!plan.away) change = NetworkChange::kAway;
  } else if (plan.away) {
    change = NetworkChange::kBack;
  } else if (physical->ifindex != plan.ifindex || physical->gateway != plan.gateway) {
    change = NetworkChange::kMoved;
  }
  plan.away = !physical;
  plan.gateway = physical ? physical->gateway : std::nullopt;
  plan.ifindex = physical ? physical->ifindex : 0;
  return change;
}

}  // namespace tavrix::service
