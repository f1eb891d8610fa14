/*
 * Turns a subscription body into a complete sing-box JSON document, and reads a protocol label
 * back from such a document. build decodes the body and turns each subscription line into an
 * outbound through parseShareLink. It then hands the accepted outbounds to document, which adds a
 * urltest group when there is more than one, then a direct outbound, DNS, a tun inbound and the
 * route rules. protocolLabel works on finished document text and needs none of the builder's
 * hosts. Every failure, thrown or returned, ends as an empty string or "unknown" rather than an
 * exception leaving these functions.
 */
#include "connection/singbox_config_builder.h"

#include <tavrix/build_settings.h>

#include <cstdlib>

#include "connection/share_text.h"
#include "connection/subscription.h"

namespace tavrix::client {
namespace {

// An unset variable and a variable set to the empty string both give the fallback.
std::string settingOr(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? std::string(value) : std::string(fallback);
}

// One UDP resolver on port 53, at a fixed literal address, is both the only server and the final
// one.
OrderedJson dnsSection() {
  OrderedJson server = {
      {"type", "udp"}, {"tag", "dns-direct"}, {"server", "223.5.5.5"}, {"server_port", 53}};
  return {{"servers", OrderedJson::array({server})},
          {"final", "dns-direct"},
          {"strategy", "prefer_ipv4"}};
}

OrderedJson tunInbound() {
  return {
      {"type", "tun"},   {"tag", "tun-in"},    {"address", OrderedJson::array({"172.19.0.1/30"})},
      {"mtu", 1500},     {"auto_route", true}, {"strict_route", true},
      {"stack", "mixed"}};
}

// A missing or null type reads as "unknown"; a type that is not a string, e.g. the number 3, comes
// back in its JSON form "3".
std::string typeText(const OrderedJson& outbound) {
  const auto it = outbound.find("type");
  if (it == outbound.end() || it->is_null()) return "unknown";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

ConnectivityCheckHosts ConnectivityCheckHosts::fromSettings() {
  return {settingOr("TAVRIX_PROBE_HOST_A", build::kProbeHostA),
          settingOr("TAVRIX_PROBE_HOST_B", build::kProbeHostB)};
}

// The tags are collected before the vector grows, so the group lists only the given outbounds;
// front() needs at least one outbound, as the header requires.
OrderedJson SingBoxConfigBuilder::document(std::vector<OrderedJson> outbounds) const {
  OrderedJson tags = OrderedJson::array();
  for (const OrderedJson& o : outbounds) tags.push_back(o["tag"]);
  std::string target = tags.front().get<std::string>();
  // With several outbounds, traffic targets a urltest group tagged "proxy" that probes the first
  // check host every minute and chooses among all the tags; with one, e.g. tag "node-1", the
  // target is that tag itself.
  if (outbounds.size() > 1) {
    target = "proxy";
    OrderedJson group;
    group["type"] = "urltest";
    group["tag"] = "proxy";
    group["outbounds"] = std::move(tags);
    group["url"] = "https://" + hosts_.first + "/generate_204";
    group["interval"] = "1m";
    group["interrupt_exist_connections"] = true;
    outbounds.push_back(std::move(group));
  }
  // The direct outbound comes after the group, and its "direct" tag is the one the rules added by
  // addRoutes send traffic to.
  outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});

  // Rule order matters: sniff first, then DNS hijack, then the two check hosts sent to the target;
  // addRoutes inserts its direct rules at index 2, between the hijack and the check-host rule.
  OrderedJson rules = OrderedJson::array();
  rules.push_back({{"action", "sniff"}});
  rules.push_back({{"protocol", "dns"}, {"action", "hijack-dns"}});
  rules.push_back({{"domain", OrderedJson::array({hosts_.first, hosts_.second})},
                   {"action", "route"},
                   {"outbound", target}});

  OrderedJson doc;
  doc["log"] = {{"level", "info"}, {"timestamp", true}};
  doc["dns"] = dnsSection();
  doc["inbounds"] = OrderedJson::array({tunInbound()});
  doc["outbounds"] = std::move(outbounds);
  doc["route"] = {{"rules", std::move(rules)}, {"auto_detect_interface", true}, {"final", target}};
  return doc;
}

// A blank body returns "" before decoding. The number passed to parseShareLink counts accepted
// outbounds plus one, so a rejected line does not advance it: if the first line is accepted (1)
// and the second rejected (2), the third is passed 2 again.
std::string SingBoxConfigBuilder::build(std::string_view subscriptionBody) const {
  if (share::trim(subscriptionBody).empty()) return {};
  try {
    const auto text = decodeSubscription(subscriptionBody);
    if (!text) return {};
    std::vector<OrderedJson> outbounds;
    for (const std::string& line : subscriptionLines(*text)) {
      if (auto outbound = parseShareLink(line, static_cast<int>(outbounds.size()) + 1)) {
        outbounds.push_back(std::move(*outbound));
      }
    }
    if (outbounds.empty()) return {};
    return document(std::move(outbounds)).dump();
  } catch (const std::exception&) {
    return {};
  }
}

// A urltest group anywhere in the outbounds gives "auto" before the first outbound is examined; a
// missing "outbounds" key throws from at() and ends as "unknown".
std::string SingBoxConfigBuilder::protocolLabel(std::string_view document) {
  try {
    const OrderedJson doc = OrderedJson::parse(document);
    const OrderedJson& outbounds = doc.at("outbounds");
    if (!outbounds.is_array()) return "unknown";
    for (const OrderedJson& o : outbounds) {
      if (o.is_object() && o.contains("type") && o["type"] == "urltest") return "auto";
    }
    if (outbounds.empty()) return "unknown";
    const OrderedJson& first = outbounds.front();
    if (!first.is_object()) return "unknown";
    const std::string type = typeText(first);
    // Only VLESS gets a detail: a reality object under tls takes precedence over the transport,
    // and otherwise a transport type such as "ws" gives "vless_ws".
    if (type != "vless") return type;
    const auto tls = first.find("tls");
    if (tls != first.end() && tls->is_object() && tls->contains("reality") &&
        tls->at("reality").is_object()) {
      return "vless_reality";
    }
    const auto transport = first.find("transport");
    if (transport != first.end() && transport->is_object()) {
      const auto t = transport->find("type");
      if (t != transport->end() && !t->is_null())
        return "vless_" + (t->is_string() ? t->get<std::string>() : t->dump());
    }
    return "vless";
  } catch (const std::exception&) {
    return "unknown";
  }
}

}  // namespace tavrix::client
