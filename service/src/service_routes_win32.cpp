// Routes on Windows: the profile's route lines stay in the profile and
// OpenVPN lays them itself (its route.exe / IP Helper handling); the service
// lays, journals and follows none of its own.
#include "service_routes.h"

namespace tavrix::service {

SplitProfile TakeServiceRoutes(const std::string& profile) { return {profile, {}}; }

std::string RouteJournalPath() { return {}; }

Status LayNetGatewayRoutes(const std::vector<ProfileRoute>&) { return Status::Ok(); }

Status LayTunnelRoutes(const std::vector<ProfileRoute>&, const std::string&) {
  return Status::Ok();
}

Status BlockIpv6OutsideTunnel(const std::string&) { return Status::Ok(); }

std::vector<RouteSpec> ForeignRoutes() { return {}; }

Status AdoptEngineRoutes(const std::vector<RouteSpec>&, const std::string&) { return Status::Ok(); }

void RemoveServiceRoutes() {}

Result<NetworkChange> FollowNetwork(const std::string&) { return NetworkChange::kNone; }

}  // namespace tavrix::service
