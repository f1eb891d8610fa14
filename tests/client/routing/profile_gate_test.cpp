// Every profile the builder can produce must pass the VPN service's profile
// gate: the two sides are written separately and meet only at the socket.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine_policy.h"
#include "routing/cidr.h"
#include "routing/openvpn_profile.h"

namespace tavrix::client {
namespace {

// Reads one line-per-entry table from TAVRIX_CIDR_DATA_DIR. A missing or empty file yields no
// lines, so the fallback list is used instead, and either way the result is normalised as the
// client would normalise it.
std::vector<std::string> Table(const char* name, std::vector<std::string> fallback) {
  std::ifstream in(std::string(TAVRIX_CIDR_DATA_DIR) + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return normalise(lines.empty() ? fallback : lines);
}

// All eight mode/action pairs go through the same profile, so every shape applyRoutingMode can
// produce is checked against the service's gate.
TEST(ProfileGate, AcceptsEveryModeWithTheRealTables) {
  OpenVpnRouting routing;
  routing.directRoutes = Table("17mon.txt", {"1.0.1.0/24", "1.0.2.0/23"});
  routing.proxyRoutes = Table("gy6.txt", {"2001:250::/30"});
  // An IPv4 proxy block ensures that vpn_gateway route lines are also produced.
  routing.proxyRoutes.push_back("8.8.8.0/24");
  routing.controlRoutes = {"127.0.0.1/32", "203.0.113.9/32"};
  const std::string node = OpenVpnProfileBuilder::ensureAuthUserPass(
      "client\r\ndev tun\r\nproto udp\r\nremote 10.0.0.1 1194\r\nredirect-gateway def1\r\n"
      "block-outside-dns\r\ndhcp-option DNS 8.8.8.8\r\n");
  for (RoutingMode mode :
       {RoutingMode::global, RoutingMode::direct, RoutingMode::rule, RoutingMode::smart}) {
    for (DefaultAction action : {DefaultAction::direct, DefaultAction::proxy}) {
      routing.mode = mode;
      routing.action = action;
      // The builder's output goes straight to the service-side check; a rejection prints the mode,
      // action and the gate's reason.
      const Status status =
          service::CheckOpenVpnProfilePolicy(OpenVpnProfileBuilder::routedProfile(node, routing));
      EXPECT_TRUE(status.ok()) << routingModeName(mode) << "/" << defaultActionName(action) << ": "
                               << status.error();
    }
  }
}

}  // namespace
}  // namespace tavrix::client
