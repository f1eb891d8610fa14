// One route as the service lays it: what the route layer of each platform
// and the profile's route lines share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tavrix::service {

using IpBytes = std::array<std::uint8_t, 16>;  // IPv4 in the first four bytes

// The kernel's values (checked against its headers where routes are laid).
inline constexpr int kIpv4Family = 2;             // AF_INET
inline constexpr std::uint32_t kMainTable = 254;  // RT_TABLE_MAIN
inline constexpr std::uint8_t kUnicastRoute = 1;  // RTN_UNICAST

struct RouteSpec {
  int family = kIpv4Family;  // AF_INET or AF_INET6
  IpBytes destination{};
  std::uint8_t prefix = 0;
  std::optional<IpBytes> gateway;
  int ifindex = 0;  // 0: no device
  std::uint32_t table = kMainTable;
  std::uint32_t metric = 0;           // 0: the kernel's default (IPv6: 1024)
  std::uint8_t type = kUnicastRoute;  // RTN_UNICAST, RTN_THROW, RTN_UNREACHABLE or RTN_BLACKHOLE
  bool operator==(const RouteSpec&) const = default;
};

}  // namespace tavrix::service
