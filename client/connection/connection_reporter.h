// Connection telemetry and the node interaction report: one
// "vpn_connect_result" per connect attempt, the loss events of a running
// tunnel, and the report that tells the server which node was connected or
// disconnected.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

#include "core/json_read.h"
#include "core/node_records.h"
#include "core/vpn_engine.h"

namespace tavrix::client {

class ApiClient;

enum class ConnectStage {
  connected,            // the tunnel reported connected (success)
  connect,              // the host reported an error during the attempt
  connectedSession,     // the host reported an error after the tunnel was up
  validationOrRuntime,  // the controller failed the attempt itself
  prepareOrStart,       // a step of the attempt raised a failure
  connectTimeout,       // the attempt ran out of time
};
QString stageText(ConnectStage stage);

// Engine, protocol label and start time of the current attempt.
struct AttemptTelemetry {
  VpnEngine engine = VpnEngine::openVpn;
  QString protocol = QStringLiteral("openvpn");
  std::optional<std::chrono::steady_clock::time_point> startedAt;
};

class ConnectionReporter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionReporter(ApiClient& api) : api_(api) {}

  // A new attempt: its result may be reported again.
  void beginAttempt(Clock::time_point now = Clock::now());
  void setEngine(VpnEngine engine) { attempt_.engine = engine; }
  void setProtocol(const QString& label) { attempt_.protocol = label; }
  const AttemptTelemetry& attempt() const { return attempt_; }
  bool resultReported() const { return resultReported_; }

  // Sends "vpn_connect_result" unless this attempt's result went out already.
  void reportConnectResult(const std::optional<Node>& node, ConnectStage stage, bool success,
                           const QString& failureText = {});
  // A running tunnel failed (category from the host's last message) or went
  // away without anyone asking.
  void reportUnexpectedError(const Node& node, const QString& lastMessage);
  void reportUnexpectedDisconnect(const Node& node);

  // Tells the server; a failure is logged and never reaches the caller.
  QCoro::Task<> reportNodeInteraction(QString action, qint64 nodeId);

  static Fields connectResultFields(const AttemptTelemetry& attempt,
                                    const std::optional<Node>& node, ConnectStage stage,
                                    bool success, const QString& failureText,
                                    Clock::time_point now);

 private:
  Fields lossFields(const Node& node, const QString& category) const;

  ApiClient& api_;
  AttemptTelemetry attempt_;
  bool resultReported_ = false;
};

}  // namespace tavrix::client
