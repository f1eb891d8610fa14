// The routing mode and default action that the server's smart-routing
// configuration prescribes; shared by the OpenVPN and sing-box preparation.
#pragma once

#include <string_view>

namespace tavrix::client {

enum class RoutingMode {
  global,  // all traffic through the tunnel
  direct,  // the tunnel comes up but routes nothing
  rule,    // split routing from the tables
  smart,   // split routing from the tables; also any unknown text
};

// Where traffic goes that no table names.
enum class DefaultAction { direct, proxy };

// Trimmed and lower-cased: "global", "direct", "rule"; anything else is smart.
RoutingMode routingModeFromText(std::string_view text);
// Trimmed and lower-cased: "direct"; anything else is proxy.
DefaultAction defaultActionFromText(std::string_view text);

std::string_view routingModeName(RoutingMode mode);
std::string_view defaultActionName(DefaultAction action);

}  // namespace tavrix::client
