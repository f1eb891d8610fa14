/*
 * Maps a node's configuration record to the engine that runs it and to the text that engine is
 * started with, and derives the protocol label from that text. The node-list case reuses the
 * configuration rule by filling an otherwise blank record with only the node's protocol type, so
 * both paths pick engines the same way.
 */
#include "connection/node_config.h"

namespace tavrix::client {

VpnEngine engineOf(const NodeConfig& config) {
  return config.isSingBox() ? VpnEngine::singBox : VpnEngine::openVpn;
}

std::optional<VpnEngine> declaredEngine(const Node& node) {
  if (node.protocolType.isEmpty()) return std::nullopt;
  // A record carrying only the protocol type, so the node list is read by the same isSingBox rule
  // as a fetched configuration.
  NodeConfig declared;
  declared.protocol_type = node.protocolType;
  return engineOf(declared);
}

QString configurationText(const NodeConfig& config, const SingBoxConfigBuilder& builder) {
  if (engineOf(config) == VpnEngine::openVpn) return config.openVpnProfileText();
  // The builder gets a view of these UTF-8 bytes, so `body` must stay alive until build returns,
  // as it does here.
  const QByteArray body = config.subscribe_body.toUtf8();
  return QString::fromStdString(
      builder.build(std::string_view(body.constData(), static_cast<size_t>(body.size()))));
}

QString configurationText(const NodeConfig& config) {
  return configurationText(config, SingBoxConfigBuilder(ConnectivityCheckHosts::fromSettings()));
}

QString protocolLabel(VpnEngine engine, const QString& configurationText) {
  if (engine == VpnEngine::openVpn) return QStringLiteral("openvpn");
  const QByteArray doc = configurationText.toUtf8();
  return QString::fromStdString(SingBoxConfigBuilder::protocolLabel(
      std::string_view(doc.constData(), static_cast<size_t>(doc.size()))));
}

}  // namespace tavrix::client
