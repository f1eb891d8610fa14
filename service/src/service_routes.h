// The split routes of a profile laid by the service itself. OpenVPN turns
// every route line into environment variables before it opens its device, at
// a cost that grows with the square of their number; thousands of direct
// routes would hold a smart connect for seconds. So the routes by the net
// gateway and by the VPN gateway, and the IPv6 routes of the tunnel, are
// taken out of what the engine reads and laid here over rtnetlink, each
// recorded in the undo journal before it is added.
#pragma once

#include <string>
#include <vector>

#include "route_fields.h"
#include "tavrix/status.h"

namespace tavrix::service {

// A route line of the profile the service lays itself.
struct ProfileRoute {
  RouteSpec destination;  // family, destination and prefix; metric when the line gives one
  bool byNetGateway = false;
};

struct SplitProfile {
  std::string engineProfile;  // the profile without the lines below
  std::vector<ProfileRoute> routes;
};

// Takes the top-level "route <network> <netmask> net_gateway|vpn_gateway
// [metric]" lines and the "route-ipv6 <network/len> [metric]" lines out of a
// profile written by PrepareOpenVpnProfile. Lines of any other shape stay for
// the engine, and so does everything on a tap device (its routes need the
// engine's gateway). A "route-metric" of the profile is the default metric.
SplitProfile TakeServiceRoutes(const std::string& profile);

// The journal of routes the service laid (in the runtime folder).
std::string RouteJournalPath();

// Lays the routes by the net gateway: via the main table's default route as
// it is now. Failures of single routes are logged; a route already there
// (EEXIST) is someone else's and left alone. The profile's routes and the
// network they were laid on are kept for FollowNetwork until the routes are
// removed.
Status LayNetGatewayRoutes(const std::vector<ProfileRoute>& routes);
// Lays the routes of the tunnel on its device, once the engine reports it.
Status LayTunnelRoutes(const std::vector<ProfileRoute>& routes, const std::string& device);
// While the tunnel takes the default route but carries no IPv6 (its device has
// no global IPv6 address), IPv6 would leave outside it: unreachable routes
// for ::/1 and 8000::/1 block it for the tunnel's lifetime (more specific
// routes, the machine's own networks among them, still win). Journaled with
// the rest.
Status BlockIpv6OutsideTunnel(const std::string& device);
// The routes other programs keep in the main table now (the engine's own
// routes are told apart by comparing with this, taken before it starts).
std::vector<RouteSpec> ForeignRoutes();
// Routes that appeared since `before` beside the tunnel device (the engine's
// host route to its server, routes it was pushed by the net gateway) are made
// ours and journaled: when the engine dies without taking them down, the
// journal does. Found in the kernel, never in the engine's log.
Status AdoptEngineRoutes(const std::vector<RouteSpec>& before, const std::string& device);
// Removes exactly what the journal records; never fails towards the caller.
void RemoveServiceRoutes();

// What happened to the network under the tunnel since the routes were laid
// (or since the last call).
enum class NetworkChange {
  kNone,      // the same network, every route in place
  kRepaired,  // the same network; routes it had dropped are laid again
  kMoved,     // the default route moved to another device or gateway
  kAway,      // no default route beside the tunnel is left
  kBack,      // a default route is there again after kAway
};
inline const char* NetworkChangeName(NetworkChange change) {
  switch (change) {
    case NetworkChange::kNone:
      return "unchanged";
    case NetworkChange::kRepaired:
      return "repaired";
    case NetworkChange::kMoved:
      return "moved";
    case NetworkChange::kAway:
      return "away";
    case NetworkChange::kBack:
      return "back";
  }
  return "unchanged";
}

// Makes the routes that go around the tunnel follow the network under it:
// the routes by the net gateway and the engine's routes taken over (the host
// route to the VPN server among them) are moved in place to the current
// default route beside the tunnel device; while there is none they become
// unreachable, so nothing meant for the local network goes into the tunnel,
// and the engine's own packets to its server do not loop through it. Routes
// of the tunnel that a reopened device dropped are laid again on `device`.
// Everything is journaled before it changes; a route of the same destination
// that is not ours is left alone. kNone when no routes are laid.
Result<NetworkChange> FollowNetwork(const std::string& device);

}  // namespace tavrix::service
