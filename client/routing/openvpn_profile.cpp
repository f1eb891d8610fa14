/*
 * Rewrites an OpenVPN profile as text, line by line: every test runs on a line's left-trimmed,
 * lower-case form, while each kept line is written back as it was. applyRoutingMode either keeps
 * the profile's gateway redirection or strips it in favour of route-nopull, then appends
 * net_gateway and vpn_gateway route lines that routeLine builds from CIDR texts.
 * applyDnsGuardAndControlPlane then drops DNS-blocking lines and appends, once each, pull filters
 * and control-plane routes. routedProfile runs the two in that order, so the guard stage's
 * duplicate check also sees the routing stage's lines.
 */
#include "routing/openvpn_profile.h"

#include <string>
#include <unordered_set>

#include "routing/cidr.h"
#include "routing/text.h"

namespace tavrix::client {
namespace {

constexpr std::string_view kIgnoreBlockOutsideDns = "pull-filter ignore \"block-outside-dns\"";
constexpr std::string_view kIgnoreDhcpDns = "pull-filter ignore \"dhcp-option DNS\"";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The form every line test works on: leading white space gone, lower case.
std::string testForm(std::string_view line) { return text::asciiLower(text::trimLeft(line)); }

// OpenVPN separates a directive from its arguments with spaces or tabs.
bool startsWithDirective(std::string_view lowerLine, std::string_view directive) {
  if (!lowerLine.starts_with(directive)) return false;
  // A directive matches only as a whole word: "redirect-gateway def1" matches "redirect-gateway",
  // but "route-nopull" does not match "route".
  return lowerLine.size() == directive.size() || isBlank(lowerLine[directive.size()]);
}

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

// "dhcp-option DNS <server>", in any letter case and spacing.
bool isDhcpDnsOption(std::string_view lowerLine) {
  if (!startsWithDirective(lowerLine, "dhcp-option")) return false;
  const std::string_view rest =
      skipBlanks(lowerLine.substr(std::string_view("dhcp-option").size()));
  // A blank must follow "dns", so "dhcp-option dns6 ..." and a bare "dhcp-option dns" are both
  // kept.
  return rest.size() > 3 && rest.starts_with("dns") && isBlank(rest[3]);
}

template <typename Drop>
std::string removeLines(std::string_view profile, Drop drop) {
  std::string out;
  out.reserve(profile.size());
  bool first = true;
  // Kept lines are joined with one line feed and no trailing one; the test uses the lower-case
  // form, but the line written is the original.
  for (std::string_view line : text::splitLines(profile)) {
    if (drop(testForm(line))) continue;
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return out;
}

bool anyLine(std::string_view profile, std::string_view directive) {
  for (std::string_view line : text::splitLines(profile)) {
    if (startsWithDirective(testForm(line), directive)) return true;
  }
  return false;
}

// Appending one line is "trailing white space removed, then \n, the line and
// \n"; a run of appends therefore strips the profile once and ends in one \n.
class LineAppender {
 public:
  explicit LineAppender(std::string_view profile) : profile_(profile) {}

  void append(std::string_view line) {
    if (!appended_) out_.assign(text::trimRight(profile_));
    out_.push_back('\n');
    out_.append(line);
    appended_ = true;
  }

  std::string finish() && {
    // With nothing appended, the profile comes back byte for byte, trailing white space included.
    if (!appended_) return std::string(profile_);
    out_.push_back('\n');
    return std::move(out_);
  }

 private:
  std::string_view profile_;
  std::string out_;
  bool appended_ = false;
};

std::string dotted(std::uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((v >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

}  // namespace

std::string OpenVpnProfileBuilder::ensureAuthUserPass(std::string_view configuration) {
  const std::string_view p = text::trim(configuration);
  if (p.empty()) return "";
  for (std::string_view line : text::splitLines(p)) {
    const std::string lower = testForm(line);
    if (!lower.starts_with("auth-user-pass")) continue;
    // 14 is the length of "auth-user-pass". A line counts only when nothing follows it or
    // text::leadingSpaceLength finds space next, so a profile whose only such line is
    // "auth-user-pass-verify" still gets the append.
    const std::string_view rest = std::string_view(lower).substr(14);
    if (rest.empty() || text::leadingSpaceLength(rest) > 0) return std::string(p);
  }
  return std::string(p) + "\n\nauth-user-pass";
}

std::string OpenVpnProfileBuilder::applyRoutingMode(std::string_view profile, DefaultAction action,
                                                    std::span<const std::string> directRoutes,
                                                    RoutingMode mode,
                                                    std::span<const std::string> proxyRoutes) {
  // Smart mode with the proxy default is a full tunnel, smart mode with the direct default is not,
  // and direct mode never is, whatever the action.
  const bool fullTunnel = mode == RoutingMode::global ||
                          (mode != RoutingMode::direct && action == DefaultAction::proxy);
  std::string base;
  if (fullTunnel) {
    base = profile;
  } else {
    // Without a full tunnel, the profile's own redirect and route-nopull lines go, so the
    // route-nopull appended below is the only one.
    base = removeLines(profile, [](std::string_view lower) {
      return startsWithDirective(lower, "redirect-gateway") ||
             startsWithDirective(lower, "redirect-private") ||
             startsWithDirective(lower, "route-nopull");
    });
  }
  LineAppender out(base);
  if (!fullTunnel) {
    out.append("route-nopull");
  } else if (!anyLine(base, "redirect-gateway")) {
    out.append("redirect-gateway def1");
  }
  // Route tables apply only in rule and smart modes; global and direct add none.
  if (mode == RoutingMode::rule || mode == RoutingMode::smart) {
    for (const std::string& entry : directRoutes) {
      if (auto line = routeLine(entry, RouteGateway::net)) out.append(*line);
    }
    for (const std::string& entry : proxyRoutes) {
      if (auto line = routeLine(entry, RouteGateway::vpn)) out.append(*line);
    }
  }
  return std::move(out).finish();
}

std::string OpenVpnProfileBuilder::applyDnsGuardAndControlPlane(
    std::string_view profile, std::span<const std::string> controlRoutes) {
  const std::string base = removeLines(profile, [](std::string_view lower) {
    // Lines that would block DNS outside the tunnel or set a DNS server are removed here; the pull
    // filters below ignore the same options when the server pushes them.
    return startsWithDirective(lower, "block-outside-dns") || isDhcpDnsOption(lower);
  });
  std::unordered_set<std::string> present;
  for (std::string_view line : text::splitLines(base)) {
    // Every remaining line, trimmed and lower-cased, seeds the duplicate check, so a second run
    // finds its own additions and appends nothing.
    present.insert(text::asciiLower(text::trim(line)));
  }
  LineAppender out(base);
  auto appendOnce = [&](std::string_view line) {
    if (present.insert(text::asciiLower(text::trim(line))).second) out.append(line);
  };
  appendOnce(kIgnoreBlockOutsideDns);
  appendOnce(kIgnoreDhcpDns);
  for (const std::string& entry : controlRoutes) {
    // Control routes go around the tunnel; an IPv6 entry yields no line and is skipped.
    if (auto line = routeLine(entry, RouteGateway::net)) appendOnce(*line);
  }
  return std::move(out).finish();
}

std::optional<std::string> OpenVpnProfileBuilder::routeLine(std::string_view cidr,
                                                            RouteGateway gateway) {
  // Only a well-formed CIDR reaches the profile: the text lands in a file that
  // the engine reads as directives.
  const std::optional<CidrBlock> block = parseCidr(cidr);
  if (!block) return std::nullopt;
  if (!block->isIpv4()) {
    if (gateway != RouteGateway::vpn) return std::nullopt;
    // The IPv6 line keeps the text as given, host bits included.
    return "route-ipv6 " + std::string(cidr);
  }
  const std::uint32_t mask =
      block->prefix == 0 ? 0 : static_cast<std::uint32_t>(0xFFFFFFFFu << (32 - block->prefix));
  const auto network = static_cast<std::uint32_t>(block->value) & mask;
  return "route " + dotted(network) + " " + dotted(mask) + " " +
         (gateway == RouteGateway::net ? "net_gateway" : "vpn_gateway");
}

std::string OpenVpnProfileBuilder::routedProfile(std::string_view profile,
                                                 const OpenVpnRouting& routing) {
  return applyDnsGuardAndControlPlane(
      applyRoutingMode(profile, routing.action, routing.directRoutes, routing.mode,
                       routing.proxyRoutes),
      routing.controlRoutes);
}

std::string OpenVpnProfileBuilder::unroutedProfile(std::string_view profile,
                                                   std::span<const std::string> controlRoutes) {
  // Skips the routing stage, so the profile's own gateway lines stay as they are.
  return applyDnsGuardAndControlPlane(profile, controlRoutes);
}

}  // namespace tavrix::client
