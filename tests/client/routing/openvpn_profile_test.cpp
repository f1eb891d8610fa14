/*
 * Checks the static OpenVpnProfileBuilder steps that turn a server profile into the one handed to
 * OpenVPN. The credential directive is added first, then applyRoutingMode shapes the default route
 * and appends per-CIDR route lines built by routeLine, and then the DNS guard and control-plane
 * routes are applied last; routedProfile runs the last two steps in that order and unroutedProfile
 * only the guard. The mode and action text parsers are checked at the end.
 */
#include "routing/openvpn_profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrix::client {
namespace {

using Lines = std::vector<std::string>;
using B = OpenVpnProfileBuilder;

// Trailing blank lines are trimmed first. Only a line whose first word, after leading spaces or
// tabs and in any case, is exactly auth-user-pass counts as present; the -verify variant and a
// commented line do not. When it is missing, the directive is appended after one blank line, and
// empty or blank-only input comes back empty with nothing added.
TEST(EnsureAuthUserPass, AddsTheDirectiveOnlyWhenNoLineNamesIt) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"client\n  AUTH-USER-PASS /etc/creds.txt\nremote a 1194\n\n",
       "client\n  AUTH-USER-PASS /etc/creds.txt\nremote a 1194"},
      {"client\r\n\tauth-user-pass\r\n", "client\r\n\tauth-user-pass"},
      {"client\nremote a 1194\n", "client\nremote a 1194\n\nauth-user-pass"},
      {"client\nauth-user-pass-verify check.sh via-env\n",
       "client\nauth-user-pass-verify check.sh via-env\n\nauth-user-pass"},
      {"client\n# auth-user-pass\n", "client\n# auth-user-pass\n\nauth-user-pass"},
      {"", ""},
      {" \r\n\t\xE3\x80\x80", ""},
  };
  // Streaming the input names the failing row in the failure output.
  for (const auto& c : cases) EXPECT_EQ(B::ensureAuthUserPass(c.in), c.out) << c.in;
}

TEST(RouteLine, WritesNetworkAndMaskOrTheIpv6Route) {
  const struct {
    const char* cidr;
    RouteGateway gateway;
    std::optional<std::string> line;
  } cases[] = {
      {"10.1.2.3/16", RouteGateway::net, "route 10.1.0.0 255.255.0.0 net_gateway"},
      {"0.0.0.0/0", RouteGateway::vpn, "route 0.0.0.0 0.0.0.0 vpn_gateway"},
      {"9.9.9.9/0", RouteGateway::net, "route 0.0.0.0 0.0.0.0 net_gateway"},
      {"1.2.3.4/32", RouteGateway::net, "route 1.2.3.4 255.255.255.255 net_gateway"},
      {"200.2.3.4/1", RouteGateway::vpn, "route 128.0.0.0 128.0.0.0 vpn_gateway"},
      {"2001:db8::/32", RouteGateway::vpn, "route-ipv6 2001:db8::/32"},
      {"2001:db8::/32", RouteGateway::net, std::nullopt},
      {"1.2.3.4", RouteGateway::net, std::nullopt},
      {"1.2.3.0/24\nscript-security 2", RouteGateway::vpn, std::nullopt},
      {"2001:db8::/32 up /bin/sh", RouteGateway::vpn, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(B::routeLine(c.cidr, c.gateway), c.line) << c.cidr;
}

// The name field also becomes the parameterised test's name through the lambda passed to
// INSTANTIATE_TEST_SUITE_P.
struct ModeCase {
  const char* name;
  std::string profile;
  RoutingMode mode;
  DefaultAction action;
  std::string expected;
};

class RoutingModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RoutingModeTable, ShapesTheProfileTail) {
  // The direct list holds an IPv6 block and a non-CIDR entry on purpose; neither yields a line,
  // because IPv6 has no net_gateway route and invalid text is skipped.
  const Lines direct = {"1.2.3.0/24", "2001:db8::/32", "not a cidr"};
  const Lines proxy = {"5.0.0.0/8", "2001:db8::/32"};
  const ModeCase& c = GetParam();
  EXPECT_EQ(B::applyRoutingMode(c.profile, c.action, direct, c.mode, proxy), c.expected);
}

// Expected split-routing tail: direct IPv4 goes through net_gateway and proxy IPv4 through
// vpn_gateway, and only the proxy list's IPv6 block appears as route-ipv6.
const std::string kSplitTail =
    "route 1.2.3.0 255.255.255.0 net_gateway\n"
    "route 5.0.0.0 255.0.0.0 vpn_gateway\n"
    "route-ipv6 2001:db8::/32\n";

// Global only adds redirect-gateway def1 when no such line exists, matched in any case, and
// appends no tables. Direct drops every route-nopull, redirect-gateway and redirect-private line
// and appends a single route-nopull, keeping look-alikes such as route-nopull-x. Smart and rule
// both append the tables, and the action picks the default: proxy gives redirect-gateway, direct
// gives route-nopull. Rows that lose lines come back joined with plain line feeds, while the
// untouched global row keeps its inner CRLF.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingModeTable,
    ::testing::Values(
        ModeCase{"global_adds_full_tunnel", "client\r\ndev tun\r\n\r\n", RoutingMode::global,
                 DefaultAction::direct, "client\r\ndev tun\nredirect-gateway def1\n"},
        ModeCase{"global_keeps_existing_redirect", "client\n  REDIRECT-GATEWAY\tdef1 bypass-dhcp\n",
                 RoutingMode::global, DefaultAction::proxy,
                 "client\n  REDIRECT-GATEWAY\tdef1 bypass-dhcp\n"},
        ModeCase{"direct_replaces_routing_lines",
                 "client\r\nroute-nopull\r\nredirect-gateway def1\r\n redirect-private\r\ndev tun",
                 RoutingMode::direct, DefaultAction::proxy, "client\ndev tun\nroute-nopull\n"},
        ModeCase{"direct_keeps_look_alikes", "client\nroute-nopull-x\n", RoutingMode::direct,
                 DefaultAction::direct, "client\nroute-nopull-x\nroute-nopull\n"},
        ModeCase{"smart_proxy", "client\n", RoutingMode::smart, DefaultAction::proxy,
                 "client\nredirect-gateway def1\n" + kSplitTail},
        ModeCase{"rule_direct", "client\nredirect-gateway def1\n", RoutingMode::rule,
                 DefaultAction::direct, "client\nroute-nopull\n" + kSplitTail}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DnsGuard, DropsDnsLinesAddsFiltersAndControlRoutesOnce) {
  const std::string profile =
      "client\r\nblock-outside-dns\r\n  DHCP-OPTION DNS 8.8.8.8\r\ndhcp-option\tdns 1.1.1.1\r\n"
      "dhcp-option DOMAIN corp\r\ndhcp-option DNS6 2001:db8::53\r\n"
      "route 1.2.3.4 255.255.255.255 NET_GATEWAY\r\ndev tun\r\n";
  const Lines control = {"1.2.3.4/32", "5.6.7.8/32", "5.6.7.8/32", "2001:db8::1/128"};
  const std::string expected =
      "client\ndhcp-option DOMAIN corp\ndhcp-option DNS6 2001:db8::53\n"
      "route 1.2.3.4 255.255.255.255 NET_GATEWAY\ndev tun\n"
      "pull-filter ignore \"block-outside-dns\"\npull-filter ignore \"dhcp-option DNS\"\n"
      "route 5.6.7.8 255.255.255.255 net_gateway\n";
  // The first run rewrites the CRLF profile with plain line feeds and a final line feed.
  const std::string once = B::applyDnsGuardAndControlPlane(profile, control);
  EXPECT_EQ(once, expected);
  // The second run adds nothing; its line removal drops the final line feed.
  EXPECT_EQ(B::applyDnsGuardAndControlPlane(once, control) + "\n", expected);
}

// Filters already present in any case count as present, so nothing is added and, with nothing
// removed, the text is returned unchanged, including the missing final line feed.
TEST(DnsGuard, ExistingFiltersInAnyCaseAreKept) {
  const std::string profile =
      "client\n PULL-FILTER ignore \"BLOCK-OUTSIDE-DNS\"\npull-filter ignore \"dhcp-option DNS\"";
  EXPECT_EQ(B::applyDnsGuardAndControlPlane(profile, {}), profile);
}

TEST(RoutedProfile, RoutingThenGuard) {
  OpenVpnRouting routing;
  routing.mode = RoutingMode::smart;
  routing.action = DefaultAction::direct;
  routing.directRoutes = {"10.0.0.0/8"};
  routing.proxyRoutes = {"2001:db8::/32"};
  routing.controlRoutes = {"10.0.0.1/32"};
  const std::string profile = B::ensureAuthUserPass("client\nblock-outside-dns\n");
  EXPECT_EQ(B::routedProfile(profile, routing),
            "client\n\nauth-user-pass\nroute-nopull\nroute 10.0.0.0 255.0.0.0 net_gateway\n"
            "route-ipv6 2001:db8::/32\npull-filter ignore \"block-outside-dns\"\n"
            "pull-filter ignore \"dhcp-option DNS\"\nroute 10.0.0.1 255.255.255.255 net_gateway\n");
  // unroutedProfile skips the routing step and gives only the DNS filters and control routes.
  EXPECT_EQ(B::unroutedProfile("client\n", routing.controlRoutes),
            "client\npull-filter ignore \"block-outside-dns\"\n"
            "pull-filter ignore \"dhcp-option DNS\"\nroute 10.0.0.1 255.255.255.255 net_gateway\n");
}

// Parsing trims the text and ignores case. Anything unrecognised, including "globally", falls back
// to smart for modes and to proxy for actions, so a parse never fails.
TEST(RoutingModeText, NormalisesTrimmedAndCaseless) {
  EXPECT_EQ(routingModeFromText(" GLOBAL "), RoutingMode::global);
  EXPECT_EQ(routingModeFromText("Direct"), RoutingMode::direct);
  EXPECT_EQ(routingModeFromText("rule\n"), RoutingMode::rule);
  for (const char* other : {"", "smart", "split", "globally"}) {
    EXPECT_EQ(routingModeFromText(other), RoutingMode::smart) << other;
  }
  EXPECT_EQ(defaultActionFromText(" DIRECT"), DefaultAction::direct);
  for (const char* other : {"", "proxy", "directly"}) {
    EXPECT_EQ(defaultActionFromText(other), DefaultAction::proxy) << other;
  }
  EXPECT_EQ(routingModeName(RoutingMode::smart), "smart");
  EXPECT_EQ(defaultActionName(DefaultAction::direct), "direct");
}

}  // namespace
}  // namespace tavrix::client
