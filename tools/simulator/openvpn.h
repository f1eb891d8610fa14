// The OpenVPN profile served with OpenVPN nodes.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

namespace tavrix::sim {

struct OpenVpnSetup {
  std::string profileTemplate;  // placeholders {HOST}, {PORT}, {NODE}, {CA}
  std::string caPem;
  std::string remoteHost;  // empty: every node gets a host name of its own
  int remotePort = 1194;
};

// Reads --ovpn-file and --openvpn-ca; without a CA file, a throw-away CA is
// made so the profile still parses (no server can hold its key).
OpenVpnSetup loadOpenVpnSetup(const Options& options);

// The profile of one node: every placeholder replaced wherever it occurs.
std::string openVpnProfile(const OpenVpnSetup& setup, int64_t nodeId);
std::string openVpnHost(const OpenVpnSetup& setup, int64_t nodeId);

}  // namespace tavrix::sim
