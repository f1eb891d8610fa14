// Events for the log service's web-tracking endpoint.
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>

#include "core/json_read.h"

class QNetworkAccessManager;

namespace tavrix::client {

// Sends events to the log service's web-tracking endpoint, one request per
// event, each bounded by its own time limit. Failures are printed to the
// standard output only, so a failing upload never causes another one.
class TelemetryReporter : public QObject {
  Q_OBJECT
 public:
  // `endpoint` empty: the log base URL setting + "/logstores/flutter4plat/track".
  explicit TelemetryReporter(QUrl endpoint = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(5),
                             QObject* parent = nullptr);

  // Sanitises the name, redacts the fields and uploads without waiting.
  void trackEvent(const QString& name, const Fields& fields);
  // Uploads one event (fields as given) and waits for the answer.
  QCoro::Task<> send(QString name, Fields fields);

  // Endpoint and time limit; the defaults come from the log base URL setting
  // and 5 seconds.
  void configure(const QUrl& endpoint, std::chrono::milliseconds timeout);
  QUrl endpoint() const { return endpoint_; }

  // The request body of one event, as sent.
  static QByteArray buildBatch(const QString& name, const Fields& fields, const QDateTime& nowUtc);
  static QString sanitizeEventName(const QString& name);
  static QString sessionId();
  static QString platformVersion();

 private:
  QNetworkAccessManager* http();

  QNetworkAccessManager* http_ = nullptr;
  QUrl endpoint_;
  std::chrono::milliseconds timeout_{5000};
};

// trackEvent through the reporter attached to the logger (the application
// context's); dropped when none is attached.
void trackEvent(const QString& name, const Fields& fields);

}  // namespace tavrix::client
