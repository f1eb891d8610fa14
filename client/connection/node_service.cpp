/*
 * Wraps the vendor node endpoints. Each call posts a request through the API client, awaits the
 * JSON answer and unwraps it with a record parser, and any failure there reaches the awaiting
 * caller. Listing groups tries the region endpoint first and falls back to the level endpoint.
 * Plain configuration requests go as form fields, load-balanced ones as a JSON body.
 */
#include "connection/node_service.h"

#include <optional>

#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {
namespace {

// Sent as "enable_network_optimize" with both the default-node request and the configuration
// request.
const QJsonValue kOptimize = QStringLiteral("1");

}  // namespace

QCoro::Task<QList<NodeGroup>> NodeService::fetchGroups() {
  std::optional<QString> failure;
  try {
    const QList<NodeGroup> groups =
        unwrap(co_await api_.postForm(QStringLiteral("/api/server/node/region")), parseNodeGroups);
    // An empty region list falls through to the level request without a warning, because `failure`
    // stays unset.
    if (!groups.isEmpty()) co_return groups;
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  // Only a thrown region failure is logged; a failure of the level request below is not caught and
  // reaches the caller.
  if (failure)
    AppLogger::warn(QStringLiteral("node region fetch failed, falling back to level: ") + *failure);
  co_return unwrap(co_await api_.postForm(QStringLiteral("/api/server/node/level")),
                   parseNodeGroups);
}

QCoro::Task<DefaultNodeInfo> NodeService::fetchDefaultNode() {
  // Fields are built before the await: GCC 12 miscompiles braced lists inside co_await.
  Fields fields;
  fields.emplace_back(QStringLiteral("enable_network_optimize"), kOptimize);
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/server/node/default"), std::move(fields));
  co_return unwrap(result, DefaultNodeInfo::fromJson);
}

QCoro::Task<NodeConfig> NodeService::fetchConfig(qint64 nodeId) {
  Fields fields;
  fields.emplace_back(QStringLiteral("node_id"), QString::number(nodeId));
  fields.emplace_back(QStringLiteral("enable_network_optimize"), kOptimize);
  fields.emplace_back(QStringLiteral("client_type"), QStringLiteral("pc"));
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/server/node/config"), std::move(fields));
  co_return unwrap(result, NodeConfig::fromJson);
}

QCoro::Task<NodeConfig> NodeService::configByLoad(qint64 nodeId) {
  QJsonObject body;
  body.insert(QStringLiteral("current_node_id"), nodeId);
  body.insert(QStringLiteral("client_type"), QStringLiteral("pc"));
  // Together with same_level and same_connection_type false, this asks for another line of the
  // current level of any connection type, so the answer may name a different node.
  body.insert(QStringLiteral("exclude_current"), true);
  body.insert(QStringLiteral("same_level"), true);
  body.insert(QStringLiteral("same_connection_type"), false);
  const QJsonObject result =
      co_await api_.postJson(QStringLiteral("/api/server/node/configByLoad"), body);
  co_return unwrap(result, NodeConfig::fromJson);
}

}  // namespace tavrix::client
