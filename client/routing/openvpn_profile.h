// Turns a node's OpenVPN profile into the profile the engine runs: the
// credentials directive, the routing mode, the DNS guard and the host routes
// that keep the client's own service traffic outside the tunnel.
// docs/openvpn-directives.md lists every line these functions write.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "routing/routing_mode.h"

namespace tavrix::client {

enum class RouteGateway {
  net,  // "net_gateway": around the tunnel
  vpn,  // "vpn_gateway": through the tunnel
};

// The routing stage's inputs, as smart routing hands them over: aggregated
// direct routes (direct table and bypass-domain routes), the proxy table and
// the control-plane host routes.
struct OpenVpnRouting {
  RoutingMode mode = RoutingMode::smart;
  DefaultAction action = DefaultAction::proxy;
  std::vector<std::string> directRoutes;
  std::vector<std::string> proxyRoutes;
  std::vector<std::string> controlRoutes;
};

class OpenVpnProfileBuilder {
 public:
  // The trimmed profile, with "\n\nauth-user-pass" added when no line names
  // the directive; "" for an empty profile.
  static std::string ensureAuthUserPass(std::string_view configuration);

  static std::string applyRoutingMode(std::string_view profile, DefaultAction action,
                                      std::span<const std::string> directRoutes, RoutingMode mode,
                                      std::span<const std::string> proxyRoutes);

  // Idempotent: a second run adds nothing.
  static std::string applyDnsGuardAndControlPlane(std::string_view profile,
                                                  std::span<const std::string> controlRoutes);

  // "route NETWORK MASK GATEWAY" for IPv4; "route-ipv6 CIDR" for IPv6 through
  // the tunnel; nothing for IPv6 around the tunnel and for text that is not a
  // CIDR.
  static std::optional<std::string> routeLine(std::string_view cidr, RouteGateway gateway);

  // The routing stage followed by the guard stage.
  static std::string routedProfile(std::string_view profile, const OpenVpnRouting& routing);
  // What a connect attempt sends when the routing data cannot be read.
  static std::string unroutedProfile(std::string_view profile,
                                     std::span<const std::string> controlRoutes);
};

}  // namespace tavrix::client
