// Smart routing's rules in the sing-box document: where they go, what they
// hold, "final", and documents that are left alone.
#include "connection/singbox_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "connection/singbox_config_builder.h"
#include "connection/subscription.h"
#include "engine_policy.h"

using namespace tavrix::client;
using nlohmann::ordered_json;

namespace {

using List = std::vector<std::string>;

std::string builtDocument(const std::string& links) {
  const SingBoxConfigBuilder builder(ConnectivityCheckHosts{"check-a.test", "check-b.test"});
  return builder.build(encodeBase64(links));
}

ordered_json rulesOf(const std::string& document) {
  return ordered_json::parse(document).at("route").at("rules");
}

TEST(AddRoutes, InsertsDirectRulesAfterSniffAndDnsAndAppendsTheProxyRule) {
  const std::string document = builtDocument("vless://id@edge.test:443");
  const std::string target = ordered_json::parse(document)["route"]["final"];
  const std::string routed =
      addRoutes(document, List{"10.0.0.0/8", " 10.0.0.0/8 ", "", "2001:db8::/32"},
                List{"API.Tavrix.Example", "api.tavrix.example", " ", "log.test"}, true,
                List{"1.2.3.0/24", "1.2.3.0/24"});
  const ordered_json rules = rulesOf(routed);
  ASSERT_EQ(rules.size(), 6u);
  EXPECT_EQ(rules[0], (ordered_json{{"action", "sniff"}}));
  EXPECT_EQ(rules[1]["action"], "hijack-dns");
  EXPECT_EQ(rules[2], (ordered_json{{"domain", {"api.tavrix.example", "log.test"}},
                                    {"action", "route"},
                                    {"outbound", "direct"}}));
  EXPECT_EQ(rules[3], (ordered_json{{"ip_cidr", {"10.0.0.0/8", "2001:db8::/32"}},
                                    {"action", "route"},
                                    {"outbound", "direct"}}));
  EXPECT_EQ(rules[4]["domain"], (ordered_json{"check-a.test", "check-b.test"}));
  EXPECT_EQ(rules[5],
            (ordered_json{{"ip_cidr", {"1.2.3.0/24"}}, {"action", "route"}, {"outbound", target}}));
  const ordered_json route = ordered_json::parse(routed)["route"];
  EXPECT_EQ(route["final"], target);
  EXPECT_EQ(route["auto_detect_interface"], true);
  // Compact, with the builder's key order kept.
  EXPECT_EQ(routed.find('\n'), std::string::npos);
  EXPECT_EQ(ordered_json::parse(routed).dump(), routed);
}

TEST(AddRoutes, FinalFollowsTheDefaultActionAndEmptyListsAddNoRule) {
  const std::string document = builtDocument("vless://id@edge.test:443");
  const std::string routed = addRoutes(document, List{}, List{}, false, List{});
  EXPECT_EQ(rulesOf(routed), rulesOf(document));
  EXPECT_EQ(ordered_json::parse(routed)["route"]["final"], "direct");
}

TEST(AddRoutes, PositionIsAtMostTwo) {
  struct Case {
    ordered_json rules;
    size_t domainAt;
  };
  const std::vector<Case> cases = {
      {ordered_json::array(), 0},
      {{{{"action", "sniff"}}}, 1},
      {{{{"action", "sniff"}}, {{"action", "hijack-dns"}}, {{"action", "x"}}}, 2},
  };
  for (const Case& c : cases) {
    const ordered_json doc = {{"route", {{"rules", c.rules}, {"final", "proxy"}}}};
    const ordered_json rules =
        rulesOf(addRoutes(doc.dump(), List{"10.0.0.0/8"}, List{"a.test"}, true, List{}));
    ASSERT_EQ(rules.size(), c.rules.size() + 2) << c.rules;
    EXPECT_TRUE(rules[c.domainAt].contains("domain")) << c.rules;
    EXPECT_TRUE(rules[c.domainAt + 1].contains("ip_cidr")) << c.rules;
  }
  // A route without rules gets a list of its own.
  const ordered_json rules =
      rulesOf(addRoutes(R"({"route":{"final":"proxy"}})", List{}, List{"a.test"}, true, List{}));
  EXPECT_EQ(rules.size(), 1u);
}

TEST(AddRoutes, DocumentsWithoutATargetOrOfAnotherShapeAreUnchanged) {
  const std::vector<std::string> documents = {
      "",
      "  \n",
      "not json",
      "[1,2]",
      R"({"log":{}})",
      R"({"route":[]})",
      R"({"route":{"rules":[]}})",
      R"({"route":{"rules":[],"final":""}})",
      R"({"route":{"rules":[],"final":null}})",
      R"({"route":{"rules":{},"final":"proxy"}})",
      R"({ "route" : { "rules" : [ ] } })",
  };
  for (const std::string& doc : documents) {
    EXPECT_EQ(addRoutes(doc, List{"10.0.0.0/8"}, List{"a.test"}, false, List{"1.0.0.0/8"}), doc)
        << doc;
  }
}

TEST(AddRoutes, RoutedDocumentsPassTheServiceGate) {
  const std::string document =
      builtDocument("vless://id@edge.test:443\nhy2://p@edge.test:8443\ntuic://u:p@edge.test:9443");
  for (const bool toProxy : {true, false}) {
    const std::string routed = addRoutes(document, List{"10.0.0.0/8", "2001:db8::/32"},
                                         List{"api.tavrix.example", "127.0.0.1"}, toProxy,
                                         List{"1.2.3.0/24", "2001:db9::/32"});
    const auto status = tavrix::service::CheckSingBoxConfigPolicy(routed);
    EXPECT_TRUE(status.ok()) << status.error();
  }
}

}  // namespace
