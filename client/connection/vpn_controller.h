// Drives one VPN connection at a time: checks the plan, fetches and shapes the
// node's engine configuration, sends the start request through the host
// channel and follows the channel's status events until the tunnel is up,
// fails, times out or is stopped. Publishes VpnState.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

#include "connection/connection_reporter.h"
#include "connection/node_catalog.h"
#include "connection/vpn_transitions.h"
#include "core/account_records.h"
#include "core/vpn_status.h"
#include "host_link/vpn_channel.h"

namespace tavrix::client {

class ApiClient;

// What a connect attempt needs of the session.
class AccountSession {
 public:
  virtual ~AccountSession() = default;
  // Fetches the profile, keeps it in the session and returns it.
  virtual QCoro::Task<UserProfile> refreshProfile() = 0;
};

// What a connect attempt needs of smart routing. Neither fails: routing
// problems fall back to the unrouted configuration.
class SmartRouting {
 public:
  virtual ~SmartRouting() = default;
  virtual QCoro::Task<QString> prepareOpenVpn(QString profile) = 0;
  virtual QCoro::Task<QString> prepareSingBox(QString document) = 0;
};

class VpnController : public QObject, public ConnectionControl {
  Q_OBJECT
  Q_PROPERTY(tavrix::client::Vpn::Status status READ status NOTIFY stateChanged FINAL)
  Q_PROPERTY(QString message READ message NOTIFY stateChanged FINAL)
  Q_PROPERTY(int retryCount READ retryCount NOTIFY stateChanged FINAL)
  Q_PROPERTY(QDateTime connectedAt READ connectedAt NOTIFY stateChanged FINAL)

 public:
  struct Options {
    std::chrono::milliseconds connectTimeout{95000};
  };

  // Listens to the channel from now on and becomes the catalogue's connection.
  VpnController(VpnChannel& channel, NodeCatalog& catalog, AccountSession& session,
                SmartRouting& routing, ApiClient& api, Options options, QObject* parent = nullptr);
  VpnController(VpnChannel& channel, NodeCatalog& catalog, AccountSession& session,
                SmartRouting& routing, ApiClient& api, QObject* parent = nullptr)
      : VpnController(channel, catalog, session, routing, api, Options{}, parent) {}
  ~VpnController() override;

  const VpnState& state() const { return state_; }
  VpnStatus status() const { return state_.status; }
  QString message() const { return state_.message; }
  int retryCount() const { return state_.retryCount; }
  QDateTime connectedAt() const { return state_.connectedAt.value_or(QDateTime()); }
  VpnEngine engine() const { return reporter_.attempt().engine; }
  QString protocol() const { return reporter_.attempt().protocol; }

  // Ignored while an attempt or a stop runs; never fails.
  QCoro::Task<> connect(Node node) override;
  // Does nothing when disconnected; never fails.
  QCoro::Task<> disconnect() override;
  // The connect control: connect to the selected line or disconnect.
  QCoro::Task<> toggleConnection();
  // The tunnel was found gone after the machine slept: a new attempt on the
  // state's line. The connection that was up ended without being lost, so no
  // line switch follows, whatever becomes of the attempt. Not started while a
  // line switch, an attempt or a stop runs, or without a line.
  QCoro::Task<> reconnectAfterSleep();

  // A line switch runs, or the status is preparing, connecting, disconnecting
  // or reconnecting.
  bool isBusy() const override;
  // Connected, preparing, connecting or disconnecting.
  bool isActive() const override;

 Q_SIGNALS:
  void stateChanged();
  // A refused connect tap, for the session's status line.
  void notice(const tavrix::client::ConnectionNotice& notice);
  // An established connection ended without a request: switch lines.
  void connectionLost(const tavrix::client::Node& node);
  // The attempt reached connected for the first time.
  void attemptConnected();

 private:
  struct PreparedStart {
    Node target;
    VpnStartRequest request;
    std::optional<VpnCredentials> credentials;
  };

  void setState(const VpnState& next);
  void onStatusEvent(VpnStatus event);
  void act(const EventOutcome& outcome);

  // The steps of connect, in order.
  void beginAttempt(const Node& node);
  QCoro::Task<UserProfile> checkPlan();
  QCoro::Task<> preparePermission();
  QCoro::Task<NodeConfig> fetchConfig(const Node& node);
  QString engineText(const NodeConfig& config);
  std::optional<VpnCredentials> credentialsFor(const UserProfile& profile);
  QCoro::Task<VpnStartRequest> routeRequest(QString text);
  QCoro::Task<> sendStart(PreparedStart start);

  void failAttempt(const QString& message);
  void failConnect(const Node& requested, const QString& failure);

  void startTimeout(const Node& target);
  void cancelTimeout();
  void onTimeout();
  QCoro::Task<> stopAfterTimeout();

  VpnChannel& channel_;
  NodeCatalog& catalog_;
  AccountSession& session_;
  SmartRouting& routing_;
  ConnectionReporter reporter_;
  Options options_;

  VpnState state_;
  ControllerFlags flags_;
  QTimer timeoutTimer_;
  std::optional<Node> timeoutTarget_;
};

}  // namespace tavrix::client
