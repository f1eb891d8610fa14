// Lines: nodes, their groups, the default node and a node's engine
// configuration, read leniently from the vendor API's payloads.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace tavrix::client {

struct Node {
  qint64 id = 0;
  QString name;
  qint64 level = 0;
  QString logo;
  QString latencyText;
  // The node list's "protocol_type" ("openvpn", "v2ray_subscribe"), read as
  // a configuration's is; empty when the list names none.
  QString protocolType = QString();

  static Node fromJson(const QJsonValue& element, const QString& defaultLogo = {},
                       const QString& regionTitle = {});
};

struct NodeGroup {
  qint64 type = 0;
  QString title;
  QList<Node> nodes;

  static NodeGroup fromJson(const QJsonValue& element);
};

// A region or level payload as groups; a flat node list becomes one group
// titled "普通线路".
QList<NodeGroup> parseNodeGroups(const QJsonValue& payload);

struct DefaultNodeInfo {
  std::optional<Node> default_node;
  static DefaultNodeInfo fromJson(const QJsonValue& payload);  // object required
};

struct NodeConfig {
  QString config;
  QString ovpn_cfg;
  QString protocol_type = QStringLiteral("openvpn");
  QString subscribe_body;
  qint64 node_id = 0;
  qint64 selected_node_id = 0;
  bool switched = false;

  static NodeConfig fromJson(const QJsonValue& payload);  // object required

  // sing-box exactly when protocol_type is "v2ray_subscribe"; OpenVPN otherwise.
  bool isSingBox() const;
  QString openVpnProfileText() const;
  qint64 effectiveNodeId(qint64 requestedNodeId) const;
};

}  // namespace tavrix::client
