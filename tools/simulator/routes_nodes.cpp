// Nodes: the catalogue by region and level, the default node, node
// configurations and the load-balanced configByLoad.
#include "routes.h"
#include "util.h"

namespace tavrix::sim {
namespace {

// A node as the lists show it: its engine as "protocol_type", with the values
// of its configuration's member of that name.
json nodeJson(const State& s, const json& n) {
  // The catalogue node is copied, so the stored catalogue keeps its protocol member.
  json out = n;
  // Only openvpn keeps its name; any other protocol is shown as a subscription engine.
  out["protocol_type"] = n["protocol"] == "openvpn" ? "openvpn" : "v2ray_subscribe";
  out.erase("protocol");
  // Only logos starting with "/" are rewritten to the asset host; full addresses pass unchanged.
  if (out.contains("logo")) out["logo"] = assetUrl(s, out["logo"].get<std::string>());
  return out;
}

std::string subscriptionLinks(int64_t nodeId) {
  const std::string host = "edge" + std::to_string(nodeId) + ".sim.tavrix.test";
  const std::string id = std::to_string(nodeId);
  // Three link lines per node, each with a host derived from the node id and a fragment naming the
  // id and link kind, so each node's subscription is distinct.
  return "vless://0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9@" + host +
         ":443?security=reality&sni=www.microsoft.com&fp=chrome&pbk="
         "Zx9Kp2sQmY7rT4vB1nC8dE6fG3hJ5kL0mN2pQ4rS6tU"
         "&sid=6ba85179e30d4fc2&type=tcp&flow=xtls-rprx-vision#" +
         id +
         "-reality\n"
         "hy2://sim-password@" +
         host + ":8443?sni=" + host +
         "&obfs=salamander&obfs-password=sim-obfs&up_mbps=50"
         "&down_mbps=200#" +
         id +
         "-hy2\n"
         "tuic://5e4d3c2b-1a09-4f8e-9d7c-6b5a4f3e2d1c:sim-tuic@" +
         host + ":9443?congestion_control=bbr&alpn=h3&sni=" + host + "&udp_relay_mode=native#" +
         id + "-tuic\n";
}

json nodeConfig(const State& s, int64_t nodeId, bool switched, int64_t selected) {
  // findNode yields the node and its region; a null node means the id is unknown.
  const auto [n, region] = s.findNode(nodeId);
  if (!n) throw ApiError{404, "节点不存在"};
  json c = {{"node_id", std::to_string(nodeId)},        {"level", (*n)["level"]},
            {"region_id", (*region)["region_id"]},      {"connection_type", (*n)["protocol"]},
            {"updated_at", dateTimeText(nowSeconds())}, {"switched", switched ? 1 : 0}};
  // selected_node_id appears only when a positive selection is passed, which configByLoad does
  // only when it reports a switch.
  if (selected > 0) c["selected_node_id"] = selected;
  if ((*n)["protocol"] == "openvpn") {
    c["protocol_type"] = "openvpn";
    c["config"] = openVpnProfile(s.ovpn, nodeId);
  } else {
    c["protocol_type"] = "v2ray_subscribe";
    // Non-openvpn nodes get both a fetch address on the simulator and the same links inline as
    // base64.
    c["subscribe"] = {{"mode", "base64"},
                      {"url", s.baseUrl + "/sub/" + std::to_string(nodeId)},
                      {"body_base64", base64(subscriptionLinks(nodeId))},
                      {"updated_at", dateTimeText(nowSeconds())}};
  }
  return c;
}

json regionList(State& s, const Request&) {
  json list = json::array();
  for (const json& r : s.regions) {
    json nodes = json::array();
    for (const json& n : r["nodes"]) nodes.push_back(nodeJson(s, n));
    list.push_back({{"type", r["region_id"]},
                    {"title", r["title"]},
                    {"image", assetUrl(s, r["image"].get<std::string>())},
                    {"list", nodes}});
  }
  return json{{"node_list", list}};
}

json levelList(State& s, const Request&) {
  json normal = json::array(), advanced = json::array();
  for (const json& r : s.regions) {
    for (const json& n : r["nodes"])
      (n["level"] == 1 ? advanced : normal).push_back(nodeJson(s, n));
  }
  return json::array({{{"type", 0}, {"name", "普通线路"}, {"nodes", normal}},
                      {{"type", 1}, {"name", "高级线路"}, {"nodes", advanced}}});
}

json defaultNode(State& s, const Request&) {
  // The default is the first node of the first region in the catalogue.
  return json{{"default_node", nodeJson(s, s.regions[0]["nodes"][0])}};
}

json config(State& s, const Request& req) {
  s.requireUser(req);
  // node_id arrives as form text and goes through toInt; an unknown id ends as 404 in nodeConfig.
  return nodeConfig(s, toInt(json(req.field("node_id"))), false, 0);
}

// A flag as a lenient server reads it: true, a non-zero number, "true" or "1".
bool flag(const json& body, const char* key) {
  const json v = body.value(key, json(false));
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  // Strings are trimmed and compared case-insensitively for "true", so " TRUE " and "1" pass while
  // "yes" does not; 2 passes as a number.
  return v.is_string() &&
         (lower(trim(v.get<std::string>())) == "true" || trim(v.get<std::string>()) == "1");
}

// The least loaded node the request's conditions allow (catalogue order
// stands in for load), or 0.
int64_t pickByLoad(const State& s, const json& current, const json& body) {
  const bool excludeCurrent = flag(body, "exclude_current");
  const bool sameLevel = flag(body, "same_level");
  const bool sameType = flag(body, "same_connection_type");
  // With no filters, the first catalogue node is returned even if it is the current one.
  for (const json& r : s.regions) {
    for (const json& n : r["nodes"]) {
      if (excludeCurrent && n["id"] == current["id"]) continue;
      if (sameLevel && n["level"] != current["level"]) continue;
      if (sameType && n["protocol"] != current["protocol"]) continue;
      return n["id"].get<int64_t>();
    }
  }
  return 0;
}

json configByLoad(State& s, const Request& req) {
  s.requireUser(req);
  const json body = req.bodyJson.is_object() ? req.bodyJson : json::object();
  const int64_t current = toInt(body.value("current_node_id", json(0)));
  const json* node = s.findNode(current).first;
  if (!node) throw ApiError{404, "节点不存在"};
  const LoadAnswer& a = s.loadAnswer;
  int64_t target = current;
  // In auto and empty modes the target is picked by the filters; not_switched and same_node keep
  // the current node, and node mode forces the stored id.
  if (a.mode == "auto" || a.mode == "empty") target = pickByLoad(s, *node, body);
  if (a.mode == "node") target = a.nodeId;
  // With exclude_current set and only the current node qualifying, the pick is 0, so the target
  // stays current and switched stays false.
  if (target == 0) target = current;  // nothing better: the server keeps the line
  // same_node reports a switch even though the node is unchanged; an explicit switched setting
  // overrides every mode.
  bool switched = a.mode == "same_node" || target != current;
  if (a.switched) switched = *a.switched;
  json c = nodeConfig(s, target, switched, switched ? target : 0);
  if (a.mode == "empty") {
    c["config"] = "";
    // Empty mode blanks the payload but keeps the rest of the configuration.
    if (c.contains("subscribe")) c["subscribe"]["body_base64"] = "";
  }
  return c;
}

json interaction(State& s, const Request& req) {
  s.requireUser(req);
  return nullptr;
}

}  // namespace

std::string assetUrl(const State& s, const std::string& path) {
  // rfind at position 0 tests only whether the path starts with "/".
  return path.rfind('/', 0) == 0 ? s.assetBaseUrl() + path : path;
}

std::vector<ApiRoute> nodeRoutes() {
  return {
      {"POST", "/api/server/node/region", regionList},
      {"POST", "/api/server/node/level", levelList},
      {"POST", "/api/server/node/default", defaultNode},
      {"POST", "/api/server/node/config", config},
      {"POST", "/api/server/node/configByLoad", configByLoad},
      {"POST", "/api/server/node/interaction", interaction},
  };
}

}  // namespace tavrix::sim
