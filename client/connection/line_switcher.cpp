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
  QObject::connect(&vpn_, &VpnController::connectionLost, this,
                   [this](const Node& node) { spawnDetached(handleUnexpectedDisconnect(node)); });
  QObject::connect(&vpn_, &VpnController::attemptConnected, this,
                   [this] { resetAutoSwitchCount(); });
}

void LineSwitcher::setStatus(const QString& text) {
  Q_EMIT statusMessage(text);
  Q_EMIT changed();
}

QCoro::Task<> LineSwitcher::handleUnexpectedDisconnect(Node node) {
  // Tested and set without an await between: two losses never start two switches.
  if (catalog_.switching()) co_return;
  if (autoSwitchCount_ >= kAutoSwitchLimit) {
    setStatus(QStringLiteral("线路连续中断，请手动选择其他线路"));
    co_return;
  }
  ++autoSwitchCount_;
  catalog_.beginSwitch();
  setStatus(QStringLiteral("线路连接中断，正在切换可用线路"));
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
    setStatus(QStringLiteral("获取更优线路失败，请手动选择其他线路"));
  }
  catalog_.endSwitch();
  Q_EMIT changed();
}

QCoro::Task<> LineSwitcher::switchAway(Node node) {
  const qint64 id = node.id;
  NodeConfig config = co_await catalog_.service().configByLoad(id);
  if (!config.switched || configurationText(config).isEmpty()) {
    setStatus(QStringLiteral("暂无可用的更优线路，请手动选择其他线路"));
    co_return;
  }
  co_await catalog_.applyServerNodeChoice(config, id);
  const Node target = catalog_.resolveConnectNode(node, config);
  catalog_.setPrefetched(config, target.id);
  setStatus(QStringLiteral("已切换至更优线路"));
  co_await vpn_.connect(target);
}

QCoro::Task<> LineSwitcher::switchToRecommendedLine() {
  const std::optional<Node> selected = catalog_.selected();
  if (!selected || selected->id < 1) {
    setStatus(QStringLiteral("当前节点信息缺失，继续当前线路连接"));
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
    setStatus(QStringLiteral("获取更优线路失败，继续当前线路连接"));
    target = node;
  }
  co_await vpn_.connect(*target);
}

QCoro::Task<Node> LineSwitcher::recommendedTarget(Node node) {
  const qint64 id = node.id;
  NodeConfig config = co_await catalog_.service().configByLoad(id);
  if (configurationText(config).isEmpty()) {
    setStatus(QStringLiteral("暂无可用的更优线路，继续当前线路连接"));
    co_return node;
  }
  co_await catalog_.applyServerNodeChoice(config, id);
  Node target = catalog_.resolveConnectNode(node, config);
  catalog_.setPrefetched(config, target.id);
  setStatus(config.switched ? QStringLiteral("已切换至更优线路")
                            : QStringLiteral("暂无更优节点，继续当前线路连接"));
  co_return target;
}

}  // namespace tavrix::client
