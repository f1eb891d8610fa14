/*
 * Adds smart-routing rules to an existing sing-box document text and returns the re-serialised
 * text. distinct cleans each input list, rule builds one route rule, and targetOf reads the
 * route's current "final" outbound. That outbound becomes the target of the proxy rule, and also
 * of "final" when traffic goes to the proxy. Input it cannot work on comes back exactly as given.
 */
#include "connection/singbox_routes.h"

#include <algorithm>
#include <unordered_set>

#include "connection/share_link.h"
#include "connection/share_text.h"

namespace tavrix::client {
namespace {

// Trimmed entries, empty ones dropped, the first of each duplicate kept.
OrderedJson distinct(std::span<const std::string> entries, bool lowerCase) {
  // Lower-casing happens before the duplicate test, so with lowerCase set, " A.com" and "a.com"
  // count as one entry.
  OrderedJson out = OrderedJson::array();
  std::unordered_set<std::string> seen;
  for (const std::string& entry : entries) {
    std::string value(share::trim(entry));
    if (lowerCase) value = share::asciiLower(value);
    if (value.empty() || !seen.insert(value).second) continue;
    out.push_back(std::move(value));
  }
  return out;
}

OrderedJson rule(const char* key, OrderedJson values, const std::string& outbound) {
  return {{key, std::move(values)}, {"action", "route"}, {"outbound", outbound}};
}

// The route target as text: a string as it is, anything else in its JSON form.
std::string targetOf(const OrderedJson& route) {
  // A missing or null final gives "", which addRoutes treats as having no target.
  const auto final = route.find("final");
  if (final == route.end() || final->is_null()) return {};
  return final->is_string() ? final->get<std::string>() : final->dump();
}

}  // namespace

std::string addRoutes(std::string_view document, std::span<const std::string> directRoutes,
                      std::span<const std::string> domains, bool toProxy,
                      std::span<const std::string> proxyRoutes) {
  if (share::trim(document).empty()) return std::string(document);
  try {
    OrderedJson doc = OrderedJson::parse(document);
    OrderedJson& route = doc.at("route");
    if (!route.is_object()) return std::string(document);
    const std::string target = targetOf(route);
    if (target.empty()) return std::string(document);
    // A route without rules gets an empty array; a rules value that is not an array leaves the
    // document as it was.
    if (!route.contains("rules")) route["rules"] = OrderedJson::array();
    OrderedJson& rules = route["rules"];
    if (!rules.is_array()) return std::string(document);

    // Inside the inserted block the domain rule comes before the CIDR rule, and both go to
    // "direct".
    OrderedJson added = OrderedJson::array();
    OrderedJson hostNames = distinct(domains, true);
    if (!hostNames.empty()) added.push_back(rule("domain", std::move(hostNames), "direct"));
    OrderedJson direct = distinct(directRoutes, false);
    if (!direct.empty()) added.push_back(rule("ip_cidr", std::move(direct), "direct"));
    // After "sniff" and "hijack-dns", before the connectivity-check rule.
    const auto at = static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, rules.size()));
    // The block goes at index min(2, size): with the builder's three rules it lands just before
    // the check-host rule; with a single rule it goes after it.
    if (!added.empty()) rules.insert(rules.begin() + at, added.begin(), added.end());

    // The proxy CIDR rule is appended after every rule already present and goes to the route's
    // original target.
    OrderedJson proxy = distinct(proxyRoutes, false);
    if (!proxy.empty()) rules.push_back(rule("ip_cidr", std::move(proxy), target));

    route["auto_detect_interface"] = true;
    // final is rewritten even when no rule was added.
    route["final"] = toProxy ? target : std::string("direct");
    return doc.dump();
  } catch (const OrderedJson::exception&) {
    return std::string(document);
  }
}

}  // namespace tavrix::client
