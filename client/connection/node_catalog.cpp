#include "connection/node_catalog.h"

#include <QPointer>
#include <stdexcept>

#include "connection/node_config.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/preferences.h"

namespace tavrix::client {
namespace {

// This client does not offer advanced lines.
constexpr qint64 kAdvancedLevel = 1;

}  // namespace

NodeCatalog::NodeCatalog(ApiClient& api, Preferences& preferences, QObject* parent)
    : QObject(parent), service_(api), preferences_(preferences) {}

std::optional<Node> NodeCatalog::find(qint64 id) const {
  for (const Node& n : nodes_) {
    if (n.id == id) return n;
  }
  return std::nullopt;
}

void NodeCatalog::setStatus(const QString& text) {
  Q_EMIT statusMessage(text);
  Q_EMIT changed();
}

QCoro::Task<> NodeCatalog::applyCatalog(QList<NodeGroup> fetched) {
  QList<NodeGroup> groups;
  QList<Node> nodes;
  for (NodeGroup& group : fetched) {
    group.nodes.removeIf([](const Node& n) { return n.level == kAdvancedLevel; });
    if (group.nodes.isEmpty()) continue;
    nodes.append(group.nodes);
    groups.append(std::move(group));
  }
  groups_ = std::move(groups);
  nodes_ = std::move(nodes);

  QPointer self(this);
  const std::optional<qint64> saved = co_await preferences_.selectedNodeId();
  if (!self) co_return;
  selected_ = saved ? find(*saved) : std::nullopt;
  if (!selected_ && !nodes_.isEmpty()) selected_ = nodes_.first();
  Q_EMIT changed();

  std::optional<DefaultNodeInfo> info;
  try {
    info = co_await service_.fetchDefaultNode();
  } catch (...) {
    if (self)
      AppLogger::warn(QStringLiteral("default node fetch failed error=") +
                      errorText(std::current_exception()));
  }
  if (!self || !info || saved || !info->default_node || info->default_node->level == kAdvancedLevel)
    co_return;
  selected_ = find(info->default_node->id);
  if (!selected_) selected_ = info->default_node;
  Q_EMIT changed();
}

QCoro::Task<> NodeCatalog::reloadNodes() {
  QList<NodeGroup> groups = co_await fetchGroups();
  co_await applyCatalog(std::move(groups));
}

bool NodeCatalog::selectNode(const Node& node) {
  const bool busy = connection_ ? connection_->isBusy() : switching_;
  if (busy) {
    setStatus(QStringLiteral("正在切换线路，请稍候"));
    return false;
  }
  if (node.level == kAdvancedLevel) {
    setStatus(QStringLiteral("暂不支持高级节点"));
    return false;
  }
  Choice choice{node, selected_, chosenByUser_, connection_ && connection_->isActive(),
                std::nullopt};
  if (choice.active) {
    switching_ = true;
    choice.seq = ++switchSeq_;
  }
  selected_ = node;
  chosenByUser_ = true;
  setStatus(QStringLiteral("已选择 ") + node.name);
  spawnDetached(prefetch(std::move(choice)));
  return true;
}

QCoro::Task<> NodeCatalog::prefetch(Choice choice) {
  QPointer self(this);
  const qint64 id = choice.node.id;
  std::optional<QString> failure;
  try {
    const NodeConfig config = co_await service_.fetchConfig(id);
    if (!self) co_return;
    if (isSelected(id)) {
      if (configurationText(config).isEmpty()) throw std::runtime_error("empty node config");
      setPrefetched(config, id);
      co_await preferences_.setSelectedNodeId(id);
      if (self && choice.active && connection_) {
        co_await connection_->disconnect();
        if (self && connection_) co_await connection_->connect(choice.node);
      }
    }
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  if (failure) {
    try {
      co_await prefetchFailed(choice, *failure);
    } catch (...) {
      reportUncaughtError(std::current_exception());
    }
    if (!self) co_return;
  }
  if (choice.seq) endSwitch(choice.seq);
  Q_EMIT prefetchFinished(id);
}

QCoro::Task<> NodeCatalog::prefetchFailed(const Choice& choice, const QString& error) {
  AppLogger::warn(QStringLiteral("Node config prefetch failed node=%1 error=%2")
                      .arg(choice.node.id)
                      .arg(error));
  if (!isSelected(choice.node.id)) co_return;
  if (!choice.active) {
    co_await preferences_.setSelectedNodeId(choice.node.id);
    setStatus(QStringLiteral("已选择 ") + choice.node.name);
    co_return;
  }
  selected_ = choice.previous;
  chosenByUser_ = choice.previousChosen;
  co_await preferences_.setSelectedNodeId(choice.previous ? choice.previous->id : -1);
  setStatus(QStringLiteral("节点配置加载失败，保持当前线路"));
}

QCoro::Task<NodeConfig> NodeCatalog::fetchConnectConfig(qint64 nodeId) {
  if (prefetched_ && prefetchedNodeId_ == nodeId) {
    NodeConfig config = std::move(*prefetched_);
    prefetched_.reset();
    prefetchedNodeId_.reset();
    co_return config;
  }
  if (nodeId > 0 && !chosenByUser_) {
    std::optional<NodeConfig> balanced;
    try {
      balanced = co_await service_.configByLoad(nodeId);
    } catch (...) {
      AppLogger::warn(QStringLiteral("configByLoad failed for node=%1 error=%2")
                          .arg(nodeId)
                          .arg(errorText(std::current_exception())));
    }
    if (balanced && !configurationText(*balanced).isEmpty()) {
      co_await applyServerNodeChoice(*balanced, nodeId);
      co_return *balanced;
    }
    if (balanced)
      AppLogger::warn(QStringLiteral("configByLoad returned empty config for node=%1").arg(nodeId));
  }
  co_return co_await service_.fetchConfig(nodeId);
}

QCoro::Task<> NodeCatalog::applyServerNodeChoice(NodeConfig config, qint64 requestedId) {
  const qint64 chosen = config.effectiveNodeId(requestedId);
  if (chosen <= 0 || isSelected(chosen)) co_return;
  const std::optional<Node> node = find(chosen);
  if (!node || node->level == kAdvancedLevel) co_return;
  selected_ = node;
  co_await preferences_.setSelectedNodeId(node->id);
  Q_EMIT changed();
}

Node NodeCatalog::resolveConnectNode(const Node& requested, const NodeConfig& config) const {
  const std::optional<Node> node = find(config.effectiveNodeId(requested.id));
  return node && node->level != kAdvancedLevel ? *node : requested;
}

void NodeCatalog::setPrefetched(NodeConfig config, qint64 nodeId) {
  prefetched_ = std::move(config);
  prefetchedNodeId_ = nodeId;
}

qint64 NodeCatalog::beginSwitch() {
  switching_ = true;
  return ++switchSeq_;
}

void NodeCatalog::endSwitch(std::optional<qint64> seq) {
  if (!switching_ || (seq && *seq != switchSeq_)) return;
  switching_ = false;
  Q_EMIT changed();
}

}  // namespace tavrix::client
