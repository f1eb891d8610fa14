// Routes and policy rules laid by the service itself over rtnetlink: one
// NETLINK_ROUTE socket, many requests in one sendmsg, an acknowledgement for
// every request and the failures of single routes as values. Laying the
// thousands of routes of a smart-routing profile this way takes milliseconds;
// an engine adding them one by one takes minutes.
//
// Every route and rule goes into the kernel with the protocol kRouteProtocol,
// and every delete names it: a delete never takes a route or rule that the
// user or another program laid, even one equal in every other field.
#pragma once

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "route_fields.h"
#include "tavrix/status.h"

namespace tavrix::service {

// The protocol number of our routes and rules ("ip route show proto 77").
// Not among the numbers iproute2's rt_protos assigns.
inline constexpr std::uint8_t kRouteProtocol = 77;

static_assert(kIpv4Family == AF_INET && kMainTable == RT_TABLE_MAIN &&
              kUnicastRoute == RTN_UNICAST);

struct RuleSpec {
  int family = AF_INET;
  std::uint32_t table = RT_TABLE_MAIN;
  std::uint32_t priority = 0;  // 1..32765 and above; 0 belongs to the local table's rule
  std::optional<std::uint32_t> suppressPrefixLength;
  bool operator==(const RuleSpec&) const = default;
};

// The destination of a route: "a.b.c.d/len", "2001:db8::/32", or a bare
// address (a host route), optionally with an OpenVPN-style dotted netmask
// ("10.0.0.0" "255.0.0.0"; IPv4 only, contiguous, no slash then). Refused:
// anything inet_pton does not read, prefixes over 32/128, host bits set.
// The result is a unicast route of the main table without gateway or device.
Result<RouteSpec> ParseRouteSpec(std::string_view destination, std::string_view netmask = {});
// One address of the family ("10.0.0.1", "fe80::1").
Result<IpBytes> ParseAddress(int family, std::string_view text);
std::string FormatAddress(int family, const IpBytes& address);
// "1.2.3.0/24 via 10.0.0.1 dev 2 table 254 metric 0 unicast", for messages.
std::string DescribeRoute(const RouteSpec& route);

// Checks what the kernel would refuse or what is not ours to lay: families,
// prefixes, host bits, table 0 and the local table 255, a gateway of the other
// family, unicast routes without gateway or device, gateway or device on a
// throw/unreachable/blackhole route, priority 0, suppress lengths over 128.
Status ValidateRoute(const RouteSpec& route);
Status ValidateRule(const RuleSpec& rule);

// The outcome of one list of requests; failures hold the request's index in
// the list and the kernel's errno, in list order.
struct BatchResult {
  std::size_t applied = 0;
  std::vector<std::pair<std::size_t, int>> failures;
};

struct DefaultRoute {
  int family = AF_INET;
  std::optional<IpBytes> gateway;  // none for a default route straight on a device
  int ifindex = 0;
  std::uint32_t metric = 0;
};

// A route of the kernel's table as a dump shows it.
struct InstalledRoute {
  RouteSpec route;
  std::uint8_t protocol = 0;
};

// The default route of the main table with the lowest metric among
// `routes` (a dump of one family), leaving out routes on device
// `excludeIfindex` (0: none); nothing when there is none.
std::optional<DefaultRoute> BestDefaultRoute(const std::vector<InstalledRoute>& routes, int family,
                                             int excludeIfindex = 0);

// One thread at a time per object.
class RouteNetlink {
 public:
  // A socket in the calling thread's network namespace.
  static Result<RouteNetlink> Open();

  // Adds with NLM_F_CREATE|NLM_F_EXCL: a route already present (EEXIST) is a
  // failure entry, as is any other refusal of one route; a request that does
  // not pass ValidateRoute is a failure entry (EINVAL) and never sent. The
  // result is a failure only when the socket itself fails.
  Result<BatchResult> AddRoutes(const std::vector<RouteSpec>& routes);
  // Makes routes another program laid ours (protocol kRouteProtocol) in
  // place, so that a later delete of ours takes them; a route not there is a
  // failure entry (ENOENT), nothing new is made.
  Result<BatchResult> AdoptRoutes(const std::vector<RouteSpec>& routes);
  // Deletes exactly these routes of ours; a route already gone (ESRCH, or its
  // device gone: ENODEV) counts as done.
  Result<BatchResult> DeleteRoutes(const std::vector<RouteSpec>& routes);
  // Rules that send lookups to a table (FRA_TABLE, FRA_PRIORITY,
  // FRA_SUPPRESS_PREFIXLEN); the same batching. An equal rule of ours already
  // present is EEXIST; a rule already gone (ENOENT) counts as deleted.
  Result<BatchResult> AddRules(const std::vector<RuleSpec>& rules);
  Result<BatchResult> DeleteRules(const std::vector<RuleSpec>& rules);

  // Every route of the family in every table (RTM_GETROUTE dump); routes with
  // more than one next hop show the first.
  Result<std::vector<InstalledRoute>> DumpRoutes(int family);
  // The default route of the main table with the lowest metric; a failure
  // naming the family when there is none.
  Result<DefaultRoute> FindDefaultRoute(int family);

 private:
  explicit RouteNetlink(platform::UniqueFd fd, std::size_t batchLimit)
      : fd_(std::move(fd)), batchLimit_(batchLimit) {}
  // Sends the requests (each one complete netlink message) in batches and
  // collects one acknowledgement for each: 0 or a positive errno, in order.
  Result<std::vector<int>> Exchange(const std::vector<std::string>& requests);

  platform::UniqueFd fd_;
  std::size_t batchLimit_;  // requests per batch whose acknowledgements fit the receive buffer
  std::uint32_t sequence_ = 1;
};

}  // namespace tavrix::service
