// Moves the user to a better line with the server's help: automatically when
// an established connection is lost (at most twice until a connection comes
// up again), and on request after a timed-out attempt.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "connection/connection_notice.h"
#include "core/node_records.h"

namespace tavrix::client {

class NodeCatalog;
class VpnController;

class LineSwitcher : public QObject {
  Q_OBJECT
 public:
  // Automatic switches started while the count is not reset.
  static constexpr int kAutoSwitchLimit = 2;

  // Follows the controller's losses and first connections from now on.
  LineSwitcher(NodeCatalog& catalog, VpnController& vpn, QObject* parent = nullptr);

  // An established connection ended without a request: ask the server for
  // another line of the same level and connect to it.
  QCoro::Task<> handleUnexpectedDisconnect(Node node);
  // The congestion prompt's "切换至更优线路".
  QCoro::Task<> switchToRecommendedLine();

  void resetAutoSwitchCount() { autoSwitchCount_ = 0; }
  int autoSwitchCount() const { return autoSwitchCount_; }

 Q_SIGNALS:
  // A switch's progress and outcome, for the session's status line.
  void notice(const tavrix::client::ConnectionNotice& notice);
  void changed();

 private:
  QCoro::Task<> switchAway(Node node);
  // The line the recommended switch connects to, made ready to connect.
  QCoro::Task<Node> recommendedTarget(Node node);
  void report(ConnectionNotice::Kind kind);

  NodeCatalog& catalog_;
  VpnController& vpn_;
  int autoSwitchCount_ = 0;
};

}  // namespace tavrix::client
