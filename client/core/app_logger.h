// The client's diagnostic log (standard output, the log file and the remote
// log service), the telemetry uploader, redaction, and the hooks that report
// errors nobody caught.
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <optional>

#include "core/json_read.h"

class QNetworkAccessManager;

namespace tavrix::client {

class TelemetryReporter;

enum class LogLevel { Info, Warn, Error };
QString logLevelName(LogLevel level);  // "INFO", "WARN", "ERROR"

class AppLogger {
 public:
  // Each writes one line; never throws and never waits for the network.
  static void info(const QString& message);
  static void warn(const QString& message);
  static void error(const QString& message);
  static void write(LogLevel level, const QString& message);

  // "[" + local ISO 8601 time with milliseconds (and microseconds when not
  // zero) + "] [" + level + "] " + message.
  static QString formatLine(std::chrono::system_clock::time_point when, LogLevel level,
                            const QString& message);

  // Lines are printed to standard output; a program whose standard output is
  // its result (a command-line tool) sends them to standard error instead.
  static void printToStderr(bool toStderr);

  // Log file in use; tests point it elsewhere. Empty restores the default.
  static void setLogFilePath(const QString& path);
  static QString logFilePath();

  // Where app_log events go: the application's context attaches its
  // reporter at start and detaches it when it ends. Without one, lines stay
  // on this machine.
  static void attachTelemetry(TelemetryReporter* reporter);
  static void detachTelemetry(TelemetryReporter* reporter);
};

inline constexpr int kRedactedTextLimit = 8192;

// Query strings of http(s) URLs and values after password/token/
// authorization/ovpn/config become "<redacted>".
QString redactText(const QString& text);
// Secret-named members become "<redacted>"; other text values are passed
// through redactText and cut to 8192 characters. Nothing gives an empty list.
Fields redactFields(const std::optional<Fields>& fields);
// Cuts text to 8192 characters, appending "<truncated>" when it was longer.
QString truncateForUpload(const QString& text);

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

// Installs the two top-level error hooks: Qt's message handler (QML errors
// and warnings are logged as errors after Qt's own output) and the handler
// used by spawnDetached() for failures escaping coroutines and event handlers.
void installUncaughtErrorHooks();
// Logs "Platform uncaught error=" + the error + its stack; the process goes on.
void reportUncaughtError(std::exception_ptr error);
// Text of an exception: ApiException's message, what() of std::exception.
QString errorText(std::exception_ptr error);

}  // namespace tavrix::client
