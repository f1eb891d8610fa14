// The client's diagnostic log: standard output, the log file and, through the
// attached telemetry reporter, the remote log service.
#pragma once

#include <QPointer>
#include <QString>
#include <chrono>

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
  // The attached reporter, or null.
  static QPointer<TelemetryReporter> telemetry();
};

}  // namespace tavrix::client
