// Which lines exist and which one is selected: the groups as the line picker
// shows them (advanced lines removed), the saved / server default / first
// selection, the user's choice with its configuration fetched ahead of time
// (moving a running connection to it), and the line a connect attempt really
// runs on when the server picked another one.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "connection/connection_notice.h"
#include "connection/node_service.h"
#include "core/node_records.h"
#include "core/vpn_engine.h"

namespace tavrix::client {

class ApiClient;
class Preferences;

// What the catalogue needs of the VPN controller.
class ConnectionControl {
 public:
  virtual ~ConnectionControl() = default;
  // A line switch or a transition runs (the catalogue's own switch included).
  virtual bool isBusy() const = 0;
  // Connected, preparing, connecting or disconnecting.
  virtual bool isActive() const = 0;
  virtual QCoro::Task<> disconnect() = 0;
  virtual QCoro::Task<> connect(Node node) = 0;
};

class NodeCatalog : public QObject {
  Q_OBJECT
 public:
  NodeCatalog(ApiClient& api, Preferences& preferences, QObject* parent = nullptr);

  // The controller is made after the catalogue; until then nothing is
  // connected and only the catalogue's own switch makes it busy.
  void setConnection(ConnectionControl* connection) { connection_ = connection; }

  NodeService& service() { return service_; }
  const QList<NodeGroup>& groups() const { return groups_; }
  const QList<Node>& nodes() const { return nodes_; }
  const std::optional<Node>& selected() const { return selected_; }
  bool chosenByUser() const { return chosenByUser_; }
  bool switching() const { return switching_; }
  std::optional<qint64> prefetchedNodeId() const { return prefetchedNodeId_; }
  // The first node whose id is `id`.
  std::optional<Node> find(qint64 id) const;

  // The engines the service can run; both until the service has said.
  // A selection made for the user moves off a line that can no longer run.
  void setInstalledEngines(QList<VpnEngine> engines);
  const QList<VpnEngine>& installedEngines() const { return installed_; }
  // The engine `node` needs when it is known (from the node list, or from a
  // configuration fetched for it) and not installed here.
  std::optional<VpnEngine> missingEngine(const Node& node) const;

  QCoro::Task<QList<NodeGroup>> fetchGroups() { return service_.fetchGroups(); }
  QCoro::Task<> applyCatalog(QList<NodeGroup> groups);
  QCoro::Task<> reloadNodes();

  // The user's choice in the line picker; false (with a status text) when
  // refused. The configuration is fetched in the background.
  bool selectNode(const Node& node);

  QCoro::Task<NodeConfig> fetchConnectConfig(qint64 nodeId);
  Node resolveConnectNode(const Node& requested, const NodeConfig& config) const;
  QCoro::Task<> applyServerNodeChoice(NodeConfig config, qint64 requestedId);

  // A configuration the next connect attempt to `nodeId` uses once.
  void setPrefetched(NodeConfig config, qint64 nodeId);
  // Starts a line switch; returns its sequence number.
  qint64 beginSwitch();
  // Ends the switch `seq` unless a newer one started; without `seq`, ends any.
  void endSwitch(std::optional<qint64> seq = std::nullopt);

 Q_SIGNALS:
  void changed();
  // A choice made or refused, for the session's status line.
  void notice(const tavrix::client::ConnectionNotice& notice);
  // The background fetch started by selectNode ended, whatever its outcome.
  void prefetchFinished(qint64 nodeId);

 private:
  struct Choice {
    Node node;
    std::optional<Node> previous;
    bool previousChosen = false;
    bool active = false;
    std::optional<qint64> seq;
  };

  QCoro::Task<> prefetch(Choice choice);
  QCoro::Task<> prefetchFailed(const Choice& choice, const QString& error);
  bool isSelected(qint64 nodeId) const { return selected_ && selected_->id == nodeId; }
  // The server's default (once applied), else the first line; a line whose
  // engine is missing gives way to the first line that can run, if any.
  std::optional<Node> automaticChoice() const;
  void rememberEngine(qint64 nodeId, const NodeConfig& config);
  void report(ConnectionNotice notice);

  NodeService service_;
  Preferences& preferences_;
  ConnectionControl* connection_ = nullptr;

  QList<NodeGroup> groups_;
  QList<Node> nodes_;
  std::optional<Node> selected_;
  bool chosenByUser_ = false;
  std::optional<NodeConfig> prefetched_;
  std::optional<qint64> prefetchedNodeId_;
  bool switching_ = false;
  qint64 switchSeq_ = 0;

  QList<VpnEngine> installed_{VpnEngine::openVpn, VpnEngine::singBox};
  QHash<qint64, VpnEngine> fetchedEngines_;  // by node id, from fetched configurations
  std::optional<Node> defaultNode_;          // the server's default, when it was applied
  bool automatic_ = false;                   // the selection was made for the user
};

}  // namespace tavrix::client
