/*
 * Writes each diagnostic line to the console, the telemetry reporter and the log file, with all
 * shared state behind one mutex. The local copy is redacted before formatting, and uploadLine
 * redacts and truncates its own copy. The reporter is held as a QPointer, so a destroyed reporter
 * reads as null. An upload from another thread is queued onto the reporter's thread. Any exception
 * inside write is swallowed.
 */
#include "core/app_logger.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <cstdio>
#include <ctime>

#include "core/app_paths.h"
#include "core/async.h"
#include "core/redaction.h"
#include "core/telemetry.h"
#include "platform/files.h"

namespace tavrix::client {
namespace {

// Guards the file override, the console stream and the reporter, and serialises file appends. It
// is not recursive, so no function may call a locking accessor while holding it.
QMutex g_logLock;
QString g_logFileOverride;
FILE* g_console = stdout;
QPointer<TelemetryReporter> g_reporter;

void appendToFile(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  (void)platform::AppendLine(
      QFile::encodeName(path).toStdString(),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void uploadLine(LogLevel level, const QString& message) {
  QString text = redactText(message);
  text = truncateForUpload(text);
  const Fields fields{{QStringLiteral("level"), logLevelName(level)},
                      {QStringLiteral("message"), text}};
  const QPointer<TelemetryReporter> reporter = AppLogger::telemetry();
  if (!reporter) return;
  // send runs on the reporter's own thread; from any other thread it is posted queued, with copies
  // of the reporter pointer and fields captured.
  if (QThread::currentThread() == reporter->thread()) {
    spawnDetached(reporter->send(QStringLiteral("app_log"), fields));
  } else {
    QMetaObject::invokeMethod(
        reporter,
        [reporter, fields] { spawnDetached(reporter->send(QStringLiteral("app_log"), fields)); },
        Qt::QueuedConnection);
  }
}

}  // namespace

QString logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return QStringLiteral("INFO");
    case LogLevel::Warn:
      return QStringLiteral("WARN");
    case LogLevel::Error:
      return QStringLiteral("ERROR");
  }
  // Reached only for a value outside the three enumerators.
  return QStringLiteral("INFO");
}

void AppLogger::info(const QString& message) { write(LogLevel::Info, message); }
void AppLogger::warn(const QString& message) { write(LogLevel::Warn, message); }
void AppLogger::error(const QString& message) { write(LogLevel::Error, message); }

QString AppLogger::formatLine(std::chrono::system_clock::time_point when, LogLevel level,
                              const QString& message) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  // Example: a time ending in .123456 s gives frac 123456, printed as ".123" and then "456";
  // .123000 gives ".123" alone.
  const long frac = static_cast<long>(micros % 1000000);
  std::tm local{};
  ::localtime_r(&secs, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  QString ts = QString::fromLatin1(stamp);
  ts += QStringLiteral(".%1").arg(frac / 1000, 3, 10, QLatin1Char('0'));
  if (frac % 1000 != 0) ts += QStringLiteral("%1").arg(frac % 1000, 3, 10, QLatin1Char('0'));
  return QLatin1Char('[') + ts + QStringLiteral("] [") + logLevelName(level) +
         QStringLiteral("] ") + message;
}

void AppLogger::printToStderr(bool toStderr) {
  QMutexLocker lock(&g_logLock);
  g_console = toStderr ? stderr : stdout;
}

void AppLogger::setLogFilePath(const QString& path) {
  QMutexLocker lock(&g_logLock);
  g_logFileOverride = path;
}

QString AppLogger::logFilePath() {
  QMutexLocker lock(&g_logLock);
  return g_logFileOverride.isEmpty() ? AppPaths::logFilePath() : g_logFileOverride;
}

void AppLogger::write(LogLevel level, const QString& message) {
  try {
    // What stays on this machine is redacted too: a secret that slipped into
    // a message must not sit in the terminal or the log file in the clear.
    const QString line = formatLine(std::chrono::system_clock::now(), level, redactText(message));
    const QByteArray bytes = line.toUtf8();
    // logFilePath() takes g_logLock itself, so it is read here, before the lock below is held.
    const QString path = logFilePath();
    {
      QMutexLocker lock(&g_logLock);
      std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), g_console);
      std::fputc('\n', g_console);
      std::fflush(g_console);
    }
    // Called outside the lock because it reads telemetry(), which locks g_logLock. It gets the raw
    // message and redacts it itself.
    uploadLine(level, message);
    QMutexLocker lock(&g_logLock);
    // Appending under the lock keeps lines from concurrent writers from interleaving in the file.
    appendToFile(path, bytes + '\n');
  } catch (...) {
    // Logging never fails its caller.
  }
}

void AppLogger::attachTelemetry(TelemetryReporter* reporter) {
  QMutexLocker lock(&g_logLock);
  g_reporter = reporter;
}

void AppLogger::detachTelemetry(TelemetryReporter* reporter) {
  QMutexLocker lock(&g_logLock);
  // Clears only when the same reporter is still attached, so a late detach of an old reporter
  // leaves a newer one in place.
  if (g_reporter == reporter) g_reporter = nullptr;
}

QPointer<TelemetryReporter> AppLogger::telemetry() {
  QMutexLocker lock(&g_logLock);
  return g_reporter;
}

}  // namespace tavrix::client
