/*
 * Holds the fetched line groups with advanced lines removed, the selected line, and whether that
 * selection is automatic or chosen by the user. Every state change emits changed, and outcomes for
 * the user go out as notices. applyCatalog restores a saved choice or picks one automatically.
 * selectNode records a user choice and prefetches its config, reconnecting when a connection was
 * active. fetchConnectConfig serves a prefetched or server-balanced config. beginSwitch and
 * endSwitch, with a sequence number, mark a switch in progress so taps are refused as busy.
 */
#include "connection/node_catalog.h"

#include <QPointer>
#include <stdexcept>

#include "connection/node_config.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/preferences.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {
namespace {

// This client does not offer advanced lines.
constexpr qint64 kAdvancedLevel = 1;

}  // namespace

NodeCatalog::NodeCatalog(ApiClient& api, Preferences& preferences, QObject* parent)
    : QObject(parent), service_(api), preferences_(preferences) {}

// Linear search that returns the first line with this id.
std::optional<Node> NodeCatalog::find(qint64 id) const {
  for (const Node& n : nodes_) {
    if (n.id == id) return n;
  }
  return std::nullopt;
}

// The line's declared engine wins, then one learned from a fetched config. The result is nullopt
// when neither is known or the engine is installed.
std::optional<VpnEngine> NodeCatalog::missingEngine(const Node& node) const {
  std::optional<VpnEngine> engine = declaredEngine(node);
  if (!engine && fetchedEngines_.contains(node.id)) engine = fetchedEngines_.value(node.id);
  if (!engine || installed_.contains(*engine)) return std::nullopt;
  return engine;
}

// Preference order: the catalog's own copy of the default node, or the default itself if absent,
// else the first line. If that needs a missing engine, the first line that does not is chosen. If
// every line does, the original choice stays.
std::optional<Node> NodeCatalog::automaticChoice() const {
  std::optional<Node> choice;
  if (defaultNode_) {
    choice = find(defaultNode_->id);
    if (!choice) choice = defaultNode_;
  } else if (!nodes_.isEmpty()) {
    choice = nodes_.first();
  }
  if (!choice || !missingEngine(*choice)) return choice;
  for (const Node& n : nodes_) {
    if (!missingEngine(n)) return n;
  }
  return choice;
}

void NodeCatalog::setInstalledEngines(QList<VpnEngine> engines) {
  installed_ = std::move(engines);
  // Only an automatic selection the user never made is re-picked after the installed engines
  // change.
  if (automatic_ && !chosenByUser_) {
    const std::optional<Node> choice = automaticChoice();
    if (choice && (!selected_ || selected_->id != choice->id)) {
      AppLogger::info(QStringLiteral("Line %1 needs a missing engine; line %2 is selected instead")
                          .arg(selected_ ? selected_->id : 0)
                          .arg(choice->id));
      selected_ = choice;
    }
  }
  Q_EMIT changed();
}

void NodeCatalog::rememberEngine(qint64 nodeId, const NodeConfig& config) {
  const VpnEngine engine = engineOf(config);
  // A repeated engine for the same node changes nothing and emits no signal.
  if (fetchedEngines_.contains(nodeId) && fetchedEngines_.value(nodeId) == engine) return;
  fetchedEngines_.insert(nodeId, engine);
  Q_EMIT changed();
}

void NodeCatalog::report(ConnectionNotice notice) {
  Q_EMIT this->notice(notice);
  Q_EMIT changed();
}

QCoro::Task<> NodeCatalog::applyCatalog(QList<NodeGroup> fetched) {
  QList<NodeGroup> groups;
  QList<Node> nodes;
  for (NodeGroup& group : fetched) {
    // Advanced lines are dropped, and a group left empty is dropped with them.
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
  // A saved id no longer in the list is treated as no selection, so an automatic pick follows.
  selected_ = saved ? find(*saved) : std::nullopt;
  automatic_ = !selected_;
  defaultNode_.reset();
  if (automatic_) selected_ = automaticChoice();
  Q_EMIT changed();

  std::optional<DefaultNodeInfo> info;
  try {
    info = co_await service_.fetchDefaultNode();
  } catch (...) {
    if (self)
      AppLogger::warn(QStringLiteral("default node fetch failed error=") +
                      errorText(std::current_exception()));
  }
  // Any saved id, even one no longer found, blocks the server's default. An advanced default is
  // ignored too.
  if (!self || !info || saved || !info->default_node || info->default_node->level == kAdvancedLevel)
    co_return;
  defaultNode_ = info->default_node;
  selected_ = automaticChoice();
  Q_EMIT changed();
}

QCoro::Task<> NodeCatalog::reloadNodes() {
  QList<NodeGroup> groups = co_await fetchGroups();
  co_await applyCatalog(std::move(groups));
}

bool NodeCatalog::selectNode(const Node& node) {
  // With a connection attached, its busy state decides; otherwise the catalog's own switching flag
  // does.
  const bool busy = connection_ ? connection_->isBusy() : switching_;
  if (busy) {
    report({ConnectionNotice::Kind::Busy});
    return false;
  }
  if (node.level == kAdvancedLevel) {
    report({ConnectionNotice::Kind::AdvancedLineUnsupported});
    return false;
  }
  // The previous selection and the chosen-by-user flag are kept so a failed prefetch can restore
  // them.
  Choice choice{node, selected_, chosenByUser_, connection_ && connection_->isActive(),
                std::nullopt};
  // Only a choice made while connected marks a switch. For example, switchSeq_ 4 becomes 5, and
  // that choice carries seq 5.
  if (choice.active) {
    switching_ = true;
    choice.seq = ++switchSeq_;
  }
  selected_ = node;
  chosenByUser_ = true;
  automatic_ = false;
  report({ConnectionNotice::Kind::LineSelected, node.name});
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
    rememberEngine(id, config);
    // A later tap may have replaced the selection, in which case this config is only remembered,
    // not used.
    if (isSelected(id)) {
      // Thrown into the catch below so an empty config takes the prefetchFailed path.
      if (configurationText(config).isEmpty()) throw std::runtime_error("empty node config");
      setPrefetched(config, id);
      co_await preferences_.setSelectedNodeId(id);
      // An active choice reconnects: disconnect, then connect to the chosen node if the catalog
      // and connection are still there.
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
      // A failure inside the failure handler is passed to reportUncaughtError, not rethrown.
      co_await prefetchFailed(choice, *failure);
    } catch (...) {
      reportUncaughtError(std::current_exception());
    }
    if (!self) co_return;
  }
  // Ends only its own switch. If a newer choice raised switchSeq_, this stale seq is ignored.
  if (choice.seq) endSwitch(choice.seq);
  Q_EMIT prefetchFinished(id);
}

QCoro::Task<> NodeCatalog::prefetchFailed(const Choice& choice, const QString& error) {
  AppLogger::warn(QStringLiteral("Node config prefetch failed node=%1 error=%2")
                      .arg(choice.node.id)
                      .arg(error));
  if (!isSelected(choice.node.id)) co_return;
  // When not connected, the choice stands and is saved despite the failed prefetch.
  if (!choice.active) {
    co_await preferences_.setSelectedNodeId(choice.node.id);
    report({ConnectionNotice::Kind::LineSelected, choice.node.name});
    co_return;
  }
  // When connected, it reverts to the previous line. The saved id becomes -1 when there was none.
  selected_ = choice.previous;
  chosenByUser_ = choice.previousChosen;
  co_await preferences_.setSelectedNodeId(choice.previous ? choice.previous->id : -1);
  report({ConnectionNotice::Kind::LineConfigFailedKeptCurrent});
}

QCoro::Task<NodeConfig> NodeCatalog::fetchConnectConfig(qint64 nodeId) {
  // A prefetched config is handed out once and only for the id it was stored under.
  if (prefetched_ && prefetchedNodeId_ == nodeId) {
    NodeConfig config = std::move(*prefetched_);
    prefetched_.reset();
    prefetchedNodeId_.reset();
    co_return config;
  }
  // Server load balancing applies only to positive ids the user did not choose.
  if (nodeId > 0 && !chosenByUser_) {
    std::optional<NodeConfig> balanced;
    try {
      balanced = co_await service_.configByLoad(nodeId);
    } catch (...) {
      AppLogger::warn(QStringLiteral("configByLoad failed for node=%1 error=%2")
                          .arg(nodeId)
                          .arg(errorText(std::current_exception())));
    }
    if (balanced) rememberEngine(balanced->effectiveNodeId(nodeId), *balanced);
    // The server's pick needs an engine this machine lacks: the line asked for stays.
    if (balanced && !installed_.contains(engineOf(*balanced))) {
      AppLogger::warn(
          QStringLiteral("configByLoad picked a line whose engine is missing for node=%1")
              .arg(nodeId));
    } else if (balanced && !configurationText(*balanced).isEmpty()) {
      // Adopts the server's pick as the selection before returning its config.
      co_await applyServerNodeChoice(*balanced, nodeId);
      co_return *balanced;
    } else if (balanced) {
      AppLogger::warn(QStringLiteral("configByLoad returned empty config for node=%1").arg(nodeId));
    }
  }
  // Fallback: the plain config of the line asked for.
  NodeConfig config = co_await service_.fetchConfig(nodeId);
  rememberEngine(nodeId, config);
  co_return config;
}

QCoro::Task<> NodeCatalog::applyServerNodeChoice(NodeConfig config, qint64 requestedId) {
  const qint64 chosen = config.effectiveNodeId(requestedId);
  // No change when the server names no line or the line already selected.
  if (chosen <= 0 || isSelected(chosen)) co_return;
  const std::optional<Node> node = find(chosen);
  if (!node || node->level == kAdvancedLevel) co_return;
  selected_ = node;
  automatic_ = false;
  co_await preferences_.setSelectedNodeId(node->id);
  Q_EMIT changed();
}

Node NodeCatalog::resolveConnectNode(const Node& requested, const NodeConfig& config) const {
  const std::optional<Node> node = find(config.effectiveNodeId(requested.id));
  // Falls back to the requested line when the server's pick is unknown here or advanced.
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
  // A stale seq is ignored. A call without one clears the flag unconditionally.
  if (!switching_ || (seq && *seq != switchSeq_)) return;
  switching_ = false;
  Q_EMIT changed();
}

}  // namespace tavrix::client
