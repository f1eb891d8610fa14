/*
 * Parses node lists, node groups, the default node and a node's configuration from the vendor
 * payloads with the lenient readers. parseNodeGroups decides whether a payload is grouped or flat
 * and hands grouped elements to NodeGroup::fromJson, which passes its logo and title down to each
 * Node::fromJson as defaults. NodeConfig resolves the engine protocol, the profile text and the
 * node id to use.
 */
#include "core/node_records.h"

#include "core/node_latency.h"
#include "core/record_read.h"

namespace tavrix::client {

Node Node::fromJson(const QJsonValue& e, const QString& defaultLogo, const QString& regionTitle) {
  Node n;
  // Takes "id" first and falls back to "node_id" when "id" is absent or null.
  n.id = readInt(firstPresent(e, {QStringLiteral("id"), QStringLiteral("node_id")}));
  n.name = readText(memberOf(e, "name"));
  n.level = readInt(memberOf(e, "level"));
  const QJsonValue logo = firstPresent(e, {QStringLiteral("logo"), QStringLiteral("logoUrl")});
  // The group's logo is used only when neither logo key is present; a present but empty logo stays
  // empty.
  n.logo = isAbsent(logo) ? defaultLogo : readText(logo);
  // The estimate is computed once here, so the jitter stays fixed for this parsed node.
  n.latencyText = nodeLatencyText(memberOf(e, "latency"), regionTitle, n.name);
  n.protocolType = readText(memberOf(e, "protocol_type"));
  return n;
}

namespace {
// The first of the four members that holds an array: a member of another
// kind before it does not hide the nodes.
QJsonValue nestedNodes(const QJsonValue& e) {
  for (const char* key : {"list", "nodes", "children", "node_list"}) {
    const QJsonValue v = memberOf(e, key);
    if (v.isArray()) return v;
  }
  return QJsonValue(QJsonValue::Undefined);
}
}  // namespace

NodeGroup NodeGroup::fromJson(const QJsonValue& e) {
  NodeGroup g;
  g.type = readInt(memberOf(e, "type"));
  g.title = readText(firstPresent(e, {QStringLiteral("title"), QStringLiteral("name")}));
  // The group logo and title become each node's default logo and region title.
  const QString logo = readText(firstPresent(
      e, {QStringLiteral("image"), QStringLiteral("logo"), QStringLiteral("logoUrl")}));
  const QJsonValue nodes = nestedNodes(e);
  if (nodes.isArray()) {
    for (const QJsonValue& n : nodes.toArray()) {
      // Non-object entries in the node array are skipped.
      if (n.isObject()) g.nodes.append(Node::fromJson(n, logo, g.title));
    }
  }
  return g;
}

QList<NodeGroup> parseNodeGroups(const QJsonValue& payload) {
  QJsonValue list = payload;
  // An object payload is searched for the list under four keys; an array payload is taken
  // directly, and any other kind gives no groups.
  if (payload.isObject()) {
    list = firstPresent(payload, {QStringLiteral("node_list"), QStringLiteral("list"),
                                  QStringLiteral("nodes"), QStringLiteral("regions")});
  }
  QList<NodeGroup> out;
  if (!list.isArray() || list.toArray().isEmpty()) return out;
  const QJsonArray elements = list.toArray();
  bool grouped = false;
  for (const QJsonValue& e : elements)
    grouped = grouped || (e.isObject() && nestedNodes(e).isArray());
  if (grouped) return parseRecords<NodeGroup>(arrayElements(list));
  // Flat lists become one group of type 0; their nodes get no default logo and no region title, so
  // latency is guessed from each name.
  NodeGroup flat;
  flat.type = 0;
  flat.title = QStringLiteral("普通线路");
  for (const QJsonValue& e : elements) {
    if (e.isObject()) flat.nodes.append(Node::fromJson(e));
  }
  out.append(flat);
  return out;
}

DefaultNodeInfo DefaultNodeInfo::fromJson(const QJsonValue& payload) {
  requireObject(payload, "DefaultNodeInfo");
  DefaultNodeInfo info;
  const QJsonValue node = memberOf(payload, "default_node");
  // default_node stays empty unless the member is an object.
  if (node.isObject()) info.default_node = Node::fromJson(node);
  return info;
}

// ---- NodeConfig ----

NodeConfig NodeConfig::fromJson(const QJsonValue& p) {
  requireObject(p, "NodeConfig");
  NodeConfig c;
  c.config = readText(memberOf(p, "config"));
  c.ovpn_cfg = readText(memberOf(p, "ovpn_cfg"));
  c.protocol_type = readText(memberOf(p, "protocol_type")).trimmed();
  // A blank or missing protocol falls back to "openvpn".
  if (c.protocol_type.isEmpty()) c.protocol_type = QStringLiteral("openvpn");
  const QJsonValue subscribe = memberOf(p, "subscribe");
  // The body is read only when "subscribe" is an object.
  if (subscribe.isObject()) c.subscribe_body = readText(memberOf(subscribe, "body_base64"));
  c.node_id = readInt(memberOf(p, "node_id"));
  c.selected_node_id = readInt(memberOf(p, "selected_node_id"));
  c.switched = readFlag(memberOf(p, "switched"));
  return c;
}

bool NodeConfig::isSingBox() const { return protocol_type == QLatin1String("v2ray_subscribe"); }

QString NodeConfig::openVpnProfileText() const {
  // config wins when it is not blank, and it is returned untrimmed.
  if (!config.trimmed().isEmpty()) return config;
  if (!ovpn_cfg.trimmed().isEmpty()) return ovpn_cfg;
  return {};
}

qint64 NodeConfig::effectiveNodeId(qint64 requestedNodeId) const {
  // A positive selected_node_id wins, then a positive node_id: with selected 0 and node 12 the
  // result is 12; with both at 0 the requested id is returned.
  if (selected_node_id >= 1) return selected_node_id;
  if (node_id >= 1) return node_id;
  return requestedNodeId;
}

}  // namespace tavrix::client
