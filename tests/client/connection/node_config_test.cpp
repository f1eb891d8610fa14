// A node's configuration record: engine, configuration text and label.
#include "connection/node_config.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "connection/subscription.h"
#include "scoped_env.h"
#include "testkit.h"

using namespace tavrix::client;

namespace {

NodeConfig record(const char* json) {
  return NodeConfig::fromJson(QJsonDocument::fromJson(json).object());
}

TEST(NodeConfigText, EngineTextAndLabelFollowTheRecord) {
  const std::string body = encodeBase64("tuic://id:pw@edge.test:9443?alpn=h3#t");
  const std::string singBox =
      R"({"protocol_type":" v2ray_subscribe ","subscribe":{"body_base64":")" + body + R"("}})";
  struct Case {
    std::string json;
    VpnEngine wantEngine;
    QString wantTextStart;  // "" for an empty text
    QString wantLabel;
  };
  const std::vector<Case> cases = {
      {singBox, VpnEngine::singBox, QStringLiteral(R"({"log":)"), QStringLiteral("tuic")},
      {R"({"protocol_type":"V2RAY_SUBSCRIBE","config":"client\n"})", VpnEngine::openVpn,
       QStringLiteral("client\n"), QStringLiteral("openvpn")},
      {R"({"config":" client \n"})", VpnEngine::openVpn, QStringLiteral(" client \n"),
       QStringLiteral("openvpn")},
      {R"({"config":" \n","ovpn_cfg":"remote x"})", VpnEngine::openVpn, QStringLiteral("remote x"),
       QStringLiteral("openvpn")},
      {R"({"protocol_type":"openvpn"})", VpnEngine::openVpn, QString(), QStringLiteral("openvpn")},
      {R"({"protocol_type":"v2ray_subscribe","subscribe":{"body_base64":"!!"}})",
       VpnEngine::singBox, QString(), QStringLiteral("unknown")},
      {R"({"protocol_type":"v2ray_subscribe","subscribe":"not an object"})", VpnEngine::singBox,
       QString(), QStringLiteral("unknown")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const NodeConfig config = record(c.json.c_str());
    EXPECT_EQ(engineOf(config), c.wantEngine);
    const QString text = configurationText(config);
    EXPECT_TRUE(c.wantTextStart.isEmpty() ? text.isEmpty() : text.startsWith(c.wantTextStart))
        << text.toStdString();
    EXPECT_EQ(protocolLabel(engineOf(config), text), c.wantLabel);
  }
}

TEST(NodeConfigText, DocumentRoutesTheConfiguredCheckHostsThroughTheProxy) {
  const std::string body = encodeBase64("hy2://pw@edge.test:8443");
  const tavrix::test::ScopedEnv env(tavrix::test::ScopedEnv::Values{
      {"TAVRIX_PROBE_HOST_A", "probe-a.test"}, {"TAVRIX_PROBE_HOST_B", "probe-b.test"}});
  const QString text = configurationText(record(
      (R"({"protocol_type":"v2ray_subscribe","subscribe":{"body_base64":")" + body + R"("}})")
          .c_str()));
  EXPECT_TRUE(text.contains(QStringLiteral(
      R"({"domain":["probe-a.test","probe-b.test"],"action":"route","outbound":"proxy-1"})")))
      << text.toStdString();
}

}  // namespace
