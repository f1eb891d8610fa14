// Nodes, groups, the default node and node configurations read leniently.
#include "core/node_records.h"

#include <gtest/gtest.h>

#include "core/api_exception.h"
#include "core/node_latency.h"
#include "json_literal.h"

using namespace tavrix::client;

namespace {

TEST(NodeRecords, GroupsFlatListsAndLatency) {
  // The type "1" reads as 1, a group's title may come from name, its nodes from children, and a
  // node's id from node_id or id. A node without its own logo takes the group image, but logoUrl
  // wins when present. A server latency of " 48 " becomes 48ms. A group whose list is not an array
  // keeps its place with no nodes.
  const auto groups = parseNodeGroups(J(R"({"node_list":[
      {"type":"1","name":"美国","image":"us.png","children":[{"node_id":"301","name":"美国 01"},
                                                             {"id":302,"name":"x","logoUrl":"own.png","latency":" 48 "}]},
      {"type":2,"title":"日本","list":"not an array"}]})"));
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0].type, 1);
  EXPECT_EQ(groups[0].title, QStringLiteral("美国"));
  ASSERT_EQ(groups[0].nodes.size(), 2);
  EXPECT_EQ(groups[0].nodes[0].id, 301);
  EXPECT_EQ(groups[0].nodes[0].logo, QStringLiteral("us.png"));
  EXPECT_EQ(groups[0].nodes[1].logo, QStringLiteral("own.png"));
  EXPECT_EQ(groups[0].nodes[1].latencyText, QStringLiteral("48ms"));
  EXPECT_TRUE(groups[1].nodes.isEmpty());
  // With no server latency the text is made up: base 175 for this region plus a jitter of 0 to 19,
  // so 175 to 194. The parsed text stays fixed, while each fresh nodeLatencyText call draws again,
  // 50 times.
  for (int i = 0; i < 50; ++i) {
    const int ms = groups[0].nodes[0].latencyText.chopped(2).toInt();
    EXPECT_TRUE(ms >= 175 && ms <= 194) << ms;
    const QString again = nodeLatencyText(QJsonValue(), QStringLiteral("美国"), QString());
    EXPECT_TRUE(again.chopped(2).toInt() >= 175 && again.chopped(2).toInt() <= 194);
  }

  // A flat array of nodes forms one group with the default title and type 0. The level string "1"
  // reads as 1, and a latency that already ends in ms is kept.
  const auto flat = parseNodeGroups(
      J(R"([{"id":1,"name":"新加坡 1","latency":"60ms"},{"id":"2","name":"韩国 A","level":"1"}])"));
  ASSERT_EQ(flat.size(), 1);
  EXPECT_EQ(flat[0].title, QStringLiteral("普通线路"));
  EXPECT_EQ(flat[0].type, 0);
  ASSERT_EQ(flat[0].nodes.size(), 2);
  EXPECT_EQ(flat[0].nodes[0].latencyText, QStringLiteral("60ms"));
  EXPECT_EQ(flat[0].nodes[1].level, 1);
  // With no region, the name picks the base: 13 here, then 75 and 22 for the next two names; blank
  // latency counts as none.
  const int korea = flat[0].nodes[1].latencyText.chopped(2).toInt();
  EXPECT_TRUE(korea >= 13 && korea <= 32) << korea;
  const int sg =
      nodeLatencyText(QJsonValue(), QString(), QStringLiteral("新加坡-2")).chopped(2).toInt();
  EXPECT_TRUE(sg >= 75 && sg <= 94) << sg;
  const int other =
      nodeLatencyText(J("\"  \""), QString(), QStringLiteral("德国")).chopped(2).toInt();
  EXPECT_TRUE(other >= 22 && other <= 41) << other;

  // An element is a group when any of the four members holds an array, not
  // only the first one present.
  const auto mixed =
      parseNodeGroups(J(R"([{"title":"台湾","list":"n/a","nodes":[{"id":5,"name":"台湾 1"}]},
                                           {"id":6,"name":"plain"}])"));
  // The element holding a nodes array is a group even though its list member is not an array. The
  // plain node beside it becomes an entry of its own with no nodes.
  ASSERT_EQ(mixed.size(), 2);
  EXPECT_EQ(mixed[0].title, QStringLiteral("台湾"));
  ASSERT_EQ(mixed[0].nodes.size(), 1);
  EXPECT_EQ(mixed[0].nodes[0].id, 5);
  EXPECT_TRUE(mixed[1].nodes.isEmpty());

  // An empty array, an object without node members and null all give no groups.
  EXPECT_TRUE(parseNodeGroups(J("[]")).isEmpty());
  EXPECT_TRUE(parseNodeGroups(J(R"({"regions":{}})")).isEmpty());
  EXPECT_TRUE(parseNodeGroups(J("null")).isEmpty());
  // The default node's id is read from a string, and an array in the node's place gives none.
  EXPECT_EQ(DefaultNodeInfo::fromJson(J(R"({"default_node":{"id":"101","name":"香港 01"}})"))
                .default_node->id,
            101);
  EXPECT_FALSE(DefaultNodeInfo::fromJson(J(R"({"default_node":[]})")).default_node.has_value());
}

TEST(NodeConfigRecord, EngineProfileAndEffectiveNode) {
  struct Case {
    const char* json;
    bool singBox;
    const char* profile;
    qint64 effective;  // asked for node 5
  };
  // A non-blank config wins over ovpn_cfg. selected_node_id wins over node_id unless it is 0 or
  // absent, and with neither the requested id 5 is used. A trimmed v2ray_subscribe with a
  // subscribe object counts as sing-box, while the upper-case name with a string subscribe does
  // not.
  const Case cases[] = {
      {R"({"config":"client\n","ovpn_cfg":"other","node_id":"8"})", false, "client\n", 8},
      {R"({"config":"  \n","ovpn_cfg":"remote x","selected_node_id":9,"node_id":8})", false,
       "remote x", 9},
      {R"({"protocol_type":" v2ray_subscribe ","subscribe":{"body_base64":"dmxlc3M="},"selected_node_id":0})",
       true, "", 5},
      {R"({"protocol_type":"V2RAY_SUBSCRIBE","subscribe":"x"})", false, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const NodeConfig n = NodeConfig::fromJson(J(c.json));
    EXPECT_EQ(n.isSingBox(), c.singBox);
    EXPECT_EQ(n.openVpnProfileText(), QString::fromUtf8(c.profile));
    EXPECT_EQ(n.effectiveNodeId(5), c.effective);
  }
  // Without protocol_type the protocol defaults to openvpn, and the string "true" sets switched.
  const NodeConfig bare = NodeConfig::fromJson(J(R"({"switched":"true"})"));
  EXPECT_EQ(bare.protocol_type, QStringLiteral("openvpn"));
  EXPECT_TRUE(bare.switched);
  // subscribe_body is taken from the nested body_base64.
  EXPECT_EQ(NodeConfig::fromJson(J(R"({"subscribe":{"body_base64":"YWJj"}})")).subscribe_body,
            QStringLiteral("YWJj"));
  // A payload that is not an object throws PayloadTypeError.
  EXPECT_THROW(NodeConfig::fromJson(J("\"text\"")), PayloadTypeError);
}

}  // namespace
