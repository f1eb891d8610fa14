/*
 * Listens to the VPN controller: each connectionLost starts a detached automatic switch, and each
 * attemptConnected resets the switch count. Both the automatic and the requested switch ask the
 * catalog's service for a load-balanced config for the current line. They let the catalog adopt
 * the server's choice and store the config as prefetched for the target, then connect through the
 * controller. Each step reports a notice followed by changed.
 */
#include "connection/line_switcher.h"

#include <QPointer>
#include <optional>

#include "connection/node_catalog.h"
#include "connection/node_config.h"
#include "connection/vpn_controller.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {

LineSwitcher::LineSwitcher(NodeCatalog& catalog, VpnController& vpn, QObject* parent)
    : QObject(parent), catalog_(catalog), vpn_(vpn) {
  // The lost Node is copied into the coroutine by value.
  QObject::connect(&vpn_, &VpnController::connectionLost, this,
                   [this](const Node& node) { spawnDetached(handleUnexpectedDisconnect(node)); });
  QObject::connect(&vpn_, &VpnController::attemptConnected, this,
                   [this] { resetAutoSwitchCount(); });
}

void LineSwitcher::report(ConnectionNotice::Kind kind) {
  Q_EMIT notice({kind});
  Q_EMIT changed();
}

QCoro::Task<> LineSwitcher::handleUnexpectedDisconnect(Node node) {
  // Tested and set without an await between: two losses never start two switches.
  if (catalog_.switching()) co_return;
  // With kAutoSwitchLimit 2, counts 0 and 1 proceed and count 2 only reports RepeatedLoss until
  // attemptConnected resets it.
  if (autoSwitchCount_ >= kAutoSwitchLimit) {
    report(ConnectionNotice::Kind::RepeatedLoss);
    co_return;
  }
  ++autoSwitchCount_;
  catalog_.beginSwitch();
  report(ConnectionNotice::Kind::SwitchingAfterLoss);
  // After each await the switcher may be gone. The QPointer lets it stop without touching members.
  QPointer self(this);
  std::optional<QString> failure;
  try {
    co_await switchAway(node);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  if (failure) {
    AppLogger::warn(QStringLiteral("unexpected disconnect switch failed error=") + *failure);
    report(ConnectionNotice::Kind::LossSwitchLookupFailed);
  }
  // endSwitch is called without a sequence number, which clears the catalog's switching flag
  // whatever switch set it.
  catalog_.endSwitch();
  Q_EMIT changed();
}

QCoro::Task<> LineSwitcher::switchAway(Node node) {
  const qint64 id = node.id;
  NodeConfig config = co_await catalog_.service().configByLoad(id);
  // When the server did not switch, or sent an empty config, nothing reconnects.
  if (!config.switched || configurationText(config).isEmpty()) {
    report(ConnectionNotice::Kind::LossSwitchNoBetterLine);
    co_return;
  }
  co_await catalog_.applyServerNodeChoice(config, id);
  const Node target = catalog_.resolveConnectNode(node, config);
  // The config is stored under the target's id, so the next fetchConnectConfig for that id reuses
  // it once instead of fetching again.
  catalog_.setPrefetched(config, target.id);
  report(ConnectionNotice::Kind::SwitchedToBetterLine);
  co_await vpn_.connect(target);
}

QCoro::Task<> LineSwitcher::switchToRecommendedLine() {
  const std::optional<Node> selected = catalog_.selected();
  // An id below 1 counts as no known current line.
  if (!selected || selected->id < 1) {
    report(ConnectionNotice::Kind::CurrentLineUnknown);
    co_return;
  }
  const Node node = *selected;
  QPointer self(this);
  std::optional<Node> target;
  std::optional<QString> failure;
  try {
    target = co_await recommendedTarget(node);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  if (failure) {
    AppLogger::warn(QStringLiteral("switch to recommended node failed error=") + *failure);
    report(ConnectionNotice::Kind::RecommendedLookupFailed);
    // When the lookup fails, it reconnects to the current line instead.
    target = node;
  }
  co_await vpn_.connect(*target);
}

QCoro::Task<Node> LineSwitcher::recommendedTarget(Node node) {
  const qint64 id = node.id;
  NodeConfig config = co_await catalog_.service().configByLoad(id);
  if (configurationText(config).isEmpty()) {
    report(ConnectionNotice::Kind::RecommendedNoBetterLine);
    co_return node;
  }
  co_await catalog_.applyServerNodeChoice(config, id);
  Node target = catalog_.resolveConnectNode(node, config);
  catalog_.setPrefetched(config, target.id);
  // Even when the server kept the same line (NoBetterNode), the caller still connects to the
  // returned target.
  report(config.switched ? ConnectionNotice::Kind::SwitchedToBetterLine
                         : ConnectionNotice::Kind::NoBetterNode);
  co_return target;
}

}  // namespace tavrix::client
