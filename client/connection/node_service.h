// The node endpoints of the vendor API: the line list (regions, with the
// level list as a fallback), the server's default line, and a line's engine
// configuration, plain or load-balanced.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include "core/node_records.h"

namespace tavrix::client {

class ApiClient;

class NodeService {
 public:
  explicit NodeService(ApiClient& api) : api_(api) {}

  // The region groups; the level groups when the region request fails or
  // gives no group (a failure of the level request propagates).
  QCoro::Task<QList<NodeGroup>> fetchGroups();
  QCoro::Task<DefaultNodeInfo> fetchDefaultNode();
  QCoro::Task<NodeConfig> fetchConfig(qint64 nodeId);
  // The server may answer with another line of the same level ("switched").
  QCoro::Task<NodeConfig> configByLoad(qint64 nodeId);

 private:
  ApiClient& api_;
};

}  // namespace tavrix::client
