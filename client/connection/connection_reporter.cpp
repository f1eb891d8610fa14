/*
 * Turns connection events into telemetry field lists and sends them with trackEvent. The reporter
 * keeps the current attempt's engine, protocol label and start time. A flag lets only the first
 * connect result of an attempt go out until beginAttempt clears it. Loss events reuse the engine
 * and protocol. The node interaction report posts a form to the server and logs, rather than
 * throws, any failure.
 */
#include "connection/connection_reporter.h"

#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/telemetry.h"
#include "core/uncaught_errors.h"
#include "routing/failure_classification.h"

namespace tavrix::client {
namespace {

// Runs the shared failure classifier, converting to std::string and back.
QString category(const QString& failureText) {
  return QString::fromStdString(classifyFailureCategory(failureText.toStdString()));
}

}  // namespace

QString stageText(ConnectStage stage) {
  switch (stage) {
    case ConnectStage::connected:
      return QStringLiteral("connected");
    case ConnectStage::connect:
      return QStringLiteral("connect");
    case ConnectStage::connectedSession:
      return QStringLiteral("connected_session");
    case ConnectStage::validationOrRuntime:
      return QStringLiteral("validation_or_runtime");
    case ConnectStage::prepareOrStart:
      return QStringLiteral("prepare_or_start");
    case ConnectStage::connectTimeout:
      return QStringLiteral("connect_timeout");
  }
  // Reached only for a value outside the listed enumerators, which yields an empty stage string.
  return {};
}

void ConnectionReporter::beginAttempt(Clock::time_point now) {
  attempt_.startedAt = now;
  // Clearing the flag lets this attempt's first reportConnectResult go out.
  resultReported_ = false;
}

Fields ConnectionReporter::connectResultFields(const AttemptTelemetry& attempt,
                                               const std::optional<Node>& node, ConnectStage stage,
                                               bool success, const QString& failureText,
                                               Clock::time_point now) {
  // Zero when beginAttempt was never called. For example, a start at t and a report at t+1500 ms
  // gives 1500.
  const qint64 elapsed =
      attempt.startedAt
          ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *attempt.startedAt).count()
          : 0;
  // On success failure_category is empty. Without a node, node_id is 0. network_interface is
  // always the literal "unknown".
  return {
      {QStringLiteral("success"), success ? QStringLiteral("true") : QStringLiteral("false")},
      {QStringLiteral("vpn_engine"), wireValue(attempt.engine)},
      {QStringLiteral("protocol"), attempt.protocol},
      {QStringLiteral("stage"), stageText(stage)},
      {QStringLiteral("elapsed_ms"), elapsed},
      {QStringLiteral("node_id"), node ? node->id : 0},
      {QStringLiteral("network_interface"), QStringLiteral("unknown")},
      {QStringLiteral("failure_category"), success ? QString() : category(failureText)},
  };
}

void ConnectionReporter::reportConnectResult(const std::optional<Node>& node, ConnectStage stage,
                                             bool success, const QString& failureText) {
  // The flag is set before sending, so a later report for the same attempt is dropped. An example
  // is a timeout arriving after a host error was already reported.
  if (resultReported_) return;
  resultReported_ = true;
  trackEvent(QStringLiteral("vpn_connect_result"),
             connectResultFields(attempt_, node, stage, success, failureText, Clock::now()));
}

Fields ConnectionReporter::lossFields(const Node& node, const QString& failureCategory) const {
  return {
      {QStringLiteral("vpn_engine"), wireValue(attempt_.engine)},
      {QStringLiteral("protocol"), attempt_.protocol},
      {QStringLiteral("node_id"), node.id},
      {QStringLiteral("failure_category"), failureCategory},
  };
}

void ConnectionReporter::reportUnexpectedError(const Node& node, const QString& lastMessage) {
  trackEvent(QStringLiteral("vpn_unexpected_error"), lossFields(node, category(lastMessage)));
}

void ConnectionReporter::reportUnexpectedDisconnect(const Node& node) {
  trackEvent(
      QStringLiteral("vpn_unexpected_disconnect"),
      lossFields(node, QString::fromLatin1(kProcessOrNetworkLost.data(),
                                           static_cast<qsizetype>(kProcessOrNetworkLost.size()))));
}

// Parameters are by value so they survive the co_await. catch (...) logs whatever the post or
// unwrapEmpty throws, of any type, with the action and node id.
QCoro::Task<> ConnectionReporter::reportNodeInteraction(QString action, qint64 nodeId) {
  Fields fields;
  fields.emplace_back(QStringLiteral("plat"), QStringLiteral("pc"));
  fields.emplace_back(QStringLiteral("action"), action);
  fields.emplace_back(QStringLiteral("node_id"), nodeId);
  QString path = QStringLiteral("/api/server/node/interaction");
  try {
    const QJsonObject result = co_await api_.postForm(std::move(path), std::move(fields));
    unwrapEmpty(result);
  } catch (...) {
    AppLogger::warn(QStringLiteral("VPN interaction report failed action=%1 node=%2 error=%3")
                        .arg(action)
                        .arg(nodeId)
                        .arg(errorText(std::current_exception())));
  }
}

}  // namespace tavrix::client
