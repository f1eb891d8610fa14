// The complete sing-box document for a node delivered as a multi-protocol
// subscription, and the protocol label of a document. Pure functions over
// values: no event loop, no files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "connection/share_link.h"

namespace tavrix::client {

// The two public connectivity-check hosts that the VPN service probes through
// the tunnel; the document routes them through the proxy so a probe proves
// the tunnel carries traffic.
struct ConnectivityCheckHosts {
  std::string first;  // answers "/generate_204"; the urltest group probes it
  std::string second;

  // The build's probe hosts, or TAVRIX_PROBE_HOST_A / TAVRIX_PROBE_HOST_B when set.
  static ConnectivityCheckHosts fromSettings();
};

class SingBoxConfigBuilder {
 public:
  explicit SingBoxConfigBuilder(ConnectivityCheckHosts hosts) : hosts_(std::move(hosts)) {}

  // The compact JSON document for a subscription body, or "" when the body
  // does not decode or holds no usable link.
  std::string build(std::string_view subscriptionBody) const;

  // The document around accepted outbounds (at least one).
  OrderedJson document(std::vector<OrderedJson> outbounds) const;

  // "auto" for a urltest group; else the first outbound's type, with
  // "vless_reality" / "vless_" + transport for VLESS; "unknown" when the
  // document does not read.
  static std::string protocolLabel(std::string_view document);

 private:
  ConnectivityCheckHosts hosts_;
};

}  // namespace tavrix::client
