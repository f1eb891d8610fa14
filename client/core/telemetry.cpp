/*
 * Sends named events to a log endpoint as batches holding one entry each. trackEvent cleans the
 * name, redacts the fields and starts send as a detached coroutine. send builds the JSON body with
 * buildBatch, posts it with the configured timeout, and prints failures to stdout. The free
 * trackEvent forwards an event to the reporter held by AppLogger, if there is one. The session id
 * and the platform version are computed once per process.
 */
#include "core/telemetry.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSysInfo>
#include <cstdio>
#include <vector>

#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/redaction.h"

namespace tavrix::client {
namespace {

// Emits one "name":value pair as text. The batch is assembled by hand because QJsonObject would
// sort the keys and lose the member order.
QString jsonMemberText(const QString& name, const QJsonValue& value) {
  return toJsonText(QJsonValue(name)) + QLatin1Char(':') + toJsonText(value);
}

}  // namespace

TelemetryReporter::TelemetryReporter(QUrl endpoint, std::chrono::milliseconds timeout,
                                     QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), timeout_(timeout) {
  // An empty endpoint falls back to the log base URL setting plus the fixed logstore track path.
  if (endpoint_.isEmpty())
    endpoint_ = QUrl(logBaseUrlSetting() + QStringLiteral("/logstores/flutter4plat/track"));
}

void TelemetryReporter::configure(const QUrl& endpoint, std::chrono::milliseconds timeout) {
  endpoint_ = endpoint;
  timeout_ = timeout;
}

QNetworkAccessManager* TelemetryReporter::http() {
  // The manager is created on first use and owned by the reporter as its QObject child.
  if (!http_) http_ = new QNetworkAccessManager(this);
  return http_;
}

// Each UTF-16 unit outside ASCII letters, digits, "_", "." and "-" becomes "_". For example, "app
// start/ok" becomes "app_start_ok", and a character outside the BMP becomes two underscores.
QString TelemetryReporter::sanitizeEventName(const QString& name) {
  QString out = name;
  for (QChar& c : out) {
    const ushort u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                    u == '_' || u == '.' || u == '-';
    if (!ok) c = QLatin1Char('_');
  }
  return out;
}

QString TelemetryReporter::sessionId() {
  // The id is microseconds since the epoch, a dash, then the process id. It is computed on the
  // first call and shared by every reporter for the life of the process.
  static const QString id = [] {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return QString::number(micros) + QLatin1Char('-') +
           QString::number(QCoreApplication::applicationPid());
  }();
  return id;
}

QString TelemetryReporter::platformVersion() {
  static const QString version = QSysInfo::prettyProductName();
  return version;
}

QByteArray TelemetryReporter::buildBatch(const QString& name, const Fields& fields,
                                         const QDateTime& nowUtc) {
  // Members keep their order: the event name, the caller's fields, then the
  // fixed members; a fixed member replaces a field of the same name in place.
  std::vector<std::pair<QString, QJsonValue>> members;
  // Lookup is a linear search. With fields {"platform":"x","a":1}, the order becomes event,
  // platform="windows", a, platform_version, and so on.
  auto put = [&members](const QString& key, const QJsonValue& value) {
    for (auto& m : members) {
      if (m.first == key) {
        m.second = value;
        return;
      }
    }
    members.emplace_back(key, value);
  };
  put(QStringLiteral("event"), name);
  for (const auto& [k, v] : fields) put(k, v);
  put(QStringLiteral("platform"), QStringLiteral("windows"));
  put(QStringLiteral("platform_version"), platformVersion());
  put(QStringLiteral("app_version"), QStringLiteral("1"));
  put(QStringLiteral("session_id"), sessionId());
  put(QStringLiteral("process_id"), QString::number(QCoreApplication::applicationPid()));
  // The timestamp is always written in UTC with milliseconds, whatever zone nowUtc carries.
  put(QStringLiteral("timestamp"), nowUtc.toUTC().toString(Qt::ISODateWithMs));

  QString log = QStringLiteral("{");
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) log += QLatin1Char(',');
    log += jsonMemberText(members[i].first, members[i].second);
  }
  log += QLatin1Char('}');
  // The one log object is wrapped in "__logs__", next to a fixed "__tags__" source.
  const QString body = QStringLiteral("{\"__logs__\":[") + log +
                       QStringLiteral("],\"__tags__\":{\"source\":\"flutter4plat\"}}");
  return body.toUtf8();
}

void TelemetryReporter::trackEvent(const QString& name, const Fields& fields) {
  // Sanitizing and redaction happen before the coroutine starts, so send works on its own copies.
  // Nothing awaits the result.
  spawnDetached(send(sanitizeEventName(name), redactFields(fields)));
}

QCoro::Task<> TelemetryReporter::send(QString name, Fields fields) {
  const QByteArray body = buildBatch(name, fields, QDateTime::currentDateTimeUtc());
  QNetworkRequest request(endpoint_);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  request.setRawHeader("x-log-apiversion", "0.6.0");
  // The size header is the UTF-8 byte count of the body, not its character count.
  request.setRawHeader("x-log-bodyrawsize", QByteArray::number(body.size()));
  request.setMaximumRedirectsAllowed(5);
  QPointer<QNetworkReply> reply = http()->post(request, body);
  const bool finished = co_await qCoro(reply.data()).waitForFinished(timeout_);
  // The QPointer notices a reply that was deleted while waiting; in that case nothing more is
  // done.
  if (!reply) co_return;
  if (!finished) {
    reply->abort();
    reply->deleteLater();
    std::printf("SLS Web Tracking failed: request timed out\n");
    std::fflush(stdout);
    co_return;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // When there is no status code, no HTTP response arrived, so the network error text is printed
  // instead. A 2xx status prints nothing.
  if (status.isValid()) {
    const int code = status.toInt();
    if (code < 200 || code > 299) std::printf("SLS Web Tracking failed: HTTP %d\n", code);
  } else {
    std::printf("SLS Web Tracking failed: %s\n", qUtf8Printable(reply->errorString()));
  }
  std::fflush(stdout);
  reply->deleteLater();
}

void trackEvent(const QString& name, const Fields& fields) {
  const QPointer<TelemetryReporter> reporter = AppLogger::telemetry();
  // With no reporter registered, the event is dropped silently.
  if (reporter) reporter->trackEvent(name, fields);
}

}  // namespace tavrix::client
