/*
 * Builds the fixed data that State::reset loads: four regions of nodes and one demo account. The
 * nodes mix latency given as a number, as a string or not at all, and free and VIP levels. They
 * also include logos that answer 404 or are not web addresses, so the client meets each of these
 * shapes.
 */
#include "state.h"
#include "util.h"

namespace tavrix::sim {
namespace {

// is_free is 1 only at level 0. recommended is the id's parity, so 101 is recommended and 102 is
// not.
json node(int64_t id, const std::string& name, int level, const std::string& protocol,
          json latency) {
  json n = {{"id", id},
            {"name", name},
            {"level", level},
            {"protocol", protocol},
            {"desc", name + " 线路"},
            {"is_free", level == 0 ? 1 : 0},
            {"recommended", id % 2}};
  // A null latency leaves the member out entirely rather than sending null.
  if (!latency.is_null()) n["latency"] = latency;
  return n;
}

json region(int id, const std::string& title, const std::string& flag, json nodes) {
  return {{"region_id", id},
          {"title", title},
          {"image", "/flags/" + flag + ".png"},
          {"nodes", std::move(nodes)}};
}

}  // namespace

json seedRegions() {
  json us302 = node(302, "美国 02", 0, "openvpn", 180);
  us302["logo"] = "/flags/missing.png";  // a logo that fails to load
  json sg401 = node(401, "新加坡 01", 0, "openvpn", nullptr);
  sg401["logo"] = "sg.png";  // not a web address
  return json::array({
      region(1, "香港", "hk",
             {node(101, "香港 01", 0, "openvpn", nullptr), node(102, "香港 02", 0, "v2ray", "32"),
              node(103, "香港 VIP", 1, "openvpn", nullptr)}),
      region(
          2, "日本", "jp",
          {node(201, "日本 01", 0, "openvpn", "48ms"), node(202, "日本 VIP", 1, "v2ray", nullptr)}),
      region(3, "美国", "us", {node(301, "美国 01", 0, "v2ray", nullptr), us302}),
      region(4, "新加坡", "sg", {sg401}),
  });
}

User seedDemoUser() {
  User demo;
  demo.email = "demo@tavrix.test";
  demo.username = "demo";
  demo.mobile = "13800138000";
  demo.password = "demo123456";
  demo.userType = 2;
  // The trial ended a day before seeding while basic VIP runs for 30 more days, so the demo
  // account starts with an expired trial and an active basic VIP.
  demo.freeTrialUntil = nowSeconds() - kDay;
  demo.vipBasicUntil = nowSeconds() + 30 * kDay;
  demo.inviteCode = "DEMO2024";
  return demo;
}

}  // namespace tavrix::sim
