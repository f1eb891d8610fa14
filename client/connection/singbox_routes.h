// Smart routing's rules in a sing-box document: the client's own service
// hosts and the direct table go around the tunnel, the proxy table through
// it, and "final" carries the default action. A pure function over the JSON
// text, so table tests and benchmarks call it directly.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavrix::client {

// Inserts a domain rule and an ip_cidr rule (both "direct") after the sniff
// and hijack-dns rules, appends an ip_cidr rule for the proxy routes with the
// route's target, and sets "final" to that target when `toProxy`, else to
// "direct". Empty lists add no rule. A document that does not decode, has no
// "route" object or no "final" target is returned unchanged.
std::string addRoutes(std::string_view document, std::span<const std::string> directRoutes,
                      std::span<const std::string> domains, bool toProxy,
                      std::span<const std::string> proxyRoutes);

}  // namespace tavrix::client
