#include "core/app_logger.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <cstdio>
#include <ctime>

#include "core/api_exception.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "platform/files.h"

namespace tavrix::client {
namespace {

QMutex g_logLock;
QString g_logFileOverride;
FILE* g_console = stdout;
thread_local bool t_inMessageHandler = false;
QtMessageHandler g_previousHandler = nullptr;
QPointer<TelemetryReporter> g_reporter;

void appendToFile(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  (void)platform::AppendLine(
      QFile::encodeName(path).toStdString(),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString currentStackTrace() {
  void* frames[32];
  const int n = ::backtrace(frames, 32);
  char** symbols = ::backtrace_symbols(frames, n);
  QString out;
  for (int i = 1; symbols && i < n; ++i) {
    out += QStringLiteral("#%1 %2\n").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
  }
  ::free(symbols);
  return out.trimmed();
}

void uploadLine(LogLevel level, const QString& message) {
  QString text = redactText(message);
  text = truncateForUpload(text);
  const Fields fields{{QStringLiteral("level"), logLevelName(level)},
                      {QStringLiteral("message"), text}};
  QPointer<TelemetryReporter> reporter;
  {
    QMutexLocker lock(&g_logLock);
    reporter = g_reporter;
  }
  if (!reporter) return;
  if (QThread::currentThread() == reporter->thread()) {
    spawnDetached(reporter->send(QStringLiteral("app_log"), fields));
  } else {
    QMetaObject::invokeMethod(
        reporter,
        [reporter, fields] { spawnDetached(reporter->send(QStringLiteral("app_log"), fields)); },
        Qt::QueuedConnection);
  }
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (g_previousHandler) {
    g_previousHandler(type, context, msg);
  } else {
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, msg)));
  }
  if (t_inMessageHandler) return;
  const QString category = QString::fromLatin1(context.category ? context.category : "");
  const QString file = QString::fromUtf8(context.file ? context.file : "");
  const bool fromQml =
      category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js")) ||
      file.endsWith(QLatin1String(".qml")) || file.endsWith(QLatin1String(".js")) ||
      file.startsWith(QLatin1String("qrc:")) || file.startsWith(QLatin1String("file:"));
  const bool serious = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
  if (!fromQml || !serious) return;
  t_inMessageHandler = true;
  QString stack;
  if (!file.isEmpty()) {
    stack = QStringLiteral("at %1:%2").arg(file).arg(context.line);
    if (context.function) stack += QStringLiteral(" (%1)").arg(QString::fromUtf8(context.function));
  } else {
    stack = currentStackTrace();
  }
  AppLogger::error(QStringLiteral("QML uncaught error=") + msg + QLatin1Char('\n') + stack);
  t_inMessageHandler = false;
}

QString jsonMemberText(const QString& name, const QJsonValue& value) {
  return toJsonText(QJsonValue(name)) + QLatin1Char(':') + toJsonText(value);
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
    const QString path = logFilePath();
    {
      QMutexLocker lock(&g_logLock);
      std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), g_console);
      std::fputc('\n', g_console);
      std::fflush(g_console);
    }
    uploadLine(level, message);
    QMutexLocker lock(&g_logLock);
    appendToFile(path, bytes + '\n');
  } catch (...) {
    // Logging never fails its caller.
  }
}

QString truncateForUpload(const QString& text) {
  if (text.size() <= kRedactedTextLimit) return text;
  return text.left(kRedactedTextLimit) + QStringLiteral("<truncated>");
}

namespace {

// Replaces every match of `pattern` in `text` by what `replace` makes of it.
template <typename Replace>
QString replaceMatches(const QString& text, const QRegularExpression& pattern, Replace&& replace) {
  QString out;
  out.reserve(text.size());
  qsizetype last = 0;
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += replace(m);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

bool isSecretName(const QString& name) {
  static const char* const kSecretWords[] = {"password", "token", "authorization", "ovpn",
                                             "config"};
  const QString lower = name.toLower();
  for (const char* w : kSecretWords) {
    if (lower.contains(QLatin1String(w))) return true;
  }
  return false;
}

QJsonValue redactValue(const QJsonValue& value) {
  if (value.isString()) return truncateForUpload(redactText(value.toString()));
  if (value.isArray()) {
    QJsonArray out;
    for (const QJsonValue& e : value.toArray()) out.append(redactValue(e));
    return out;
  }
  if (value.isObject()) {
    QJsonObject out;
    const QJsonObject in = value.toObject();
    for (auto it = in.begin(); it != in.end(); ++it) {
      out.insert(it.key(), isSecretName(it.key()) ? QJsonValue(QStringLiteral("<redacted>"))
                                                  : redactValue(it.value()));
    }
    return out;
  }
  return value;
}

}  // namespace

QString redactText(const QString& text) {
  // A URL ends at white space and at the characters that quote it in text or
  // JSON; a query is dropped even when the rest does not parse as a URL.
  static const QRegularExpression urlPattern(QStringLiteral("https?://[^\\s\"'<>\\\\`]+"));
  // A secret word with its value: a JSON member ("token":"a b" or "token":5,
  // the whole quoted value), or word=value / word: value, where an
  // authorization scheme (Bearer, Basic) belongs to the value.
  static const QRegularExpression secretPattern(
      QStringLiteral("(password|token|authorization|ovpn|config)(?:(\")\\s*:\\s*(?:\"(?:[^\"\\\\]|"
                     "\\\\.)*\"?|[^\\s,}\\]]+)"
                     "|\\s*[=:]\\s*(?:(?:bearer|basic)\\s+)?[^\\s,}]+)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bearerPattern(
      QStringLiteral("\\b(bearer|basic)\\s+[^\\s,}\"'<]+"),
      QRegularExpression::CaseInsensitiveOption);

  const QString noQueries = replaceMatches(text, urlPattern, [](const QRegularExpressionMatch& m) {
    const QString url = m.captured(0);
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q < 0) return url;
    const qsizetype hash = url.indexOf(QLatin1Char('#'), q);
    return url.left(q) + QStringLiteral("?%3Credacted%3E") +
           (hash >= 0 ? url.mid(hash) : QString());
  });
  const QString noSecrets =
      replaceMatches(noQueries, secretPattern, [](const QRegularExpressionMatch& m) {
        if (!m.captured(2).isEmpty()) return m.captured(1) + QStringLiteral("\":\"<redacted>\"");
        return m.captured(1) + QStringLiteral("=<redacted>");
      });
  return replaceMatches(noSecrets, bearerPattern, [](const QRegularExpressionMatch& m) {
    if (m.captured(0).endsWith(QLatin1String("<redacted>"))) return m.captured(0);
    return m.captured(1) + QStringLiteral(" <redacted>");
  });
}

Fields redactFields(const std::optional<Fields>& fields) {
  Fields out;
  if (!fields) return out;
  for (const auto& [name, value] : *fields) {
    out.emplace_back(
        name, isSecretName(name) ? QJsonValue(QStringLiteral("<redacted>")) : redactValue(value));
  }
  return out;
}

// ---- TelemetryReporter ----

TelemetryReporter::TelemetryReporter(QUrl endpoint, std::chrono::milliseconds timeout,
                                     QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), timeout_(timeout) {
  if (endpoint_.isEmpty())
    endpoint_ = QUrl(logBaseUrlSetting() + QStringLiteral("/logstores/flutter4plat/track"));
}

void AppLogger::attachTelemetry(TelemetryReporter* reporter) {
  QMutexLocker lock(&g_logLock);
  g_reporter = reporter;
}

void AppLogger::detachTelemetry(TelemetryReporter* reporter) {
  QMutexLocker lock(&g_logLock);
  if (g_reporter == reporter) g_reporter = nullptr;
}

void TelemetryReporter::configure(const QUrl& endpoint, std::chrono::milliseconds timeout) {
  endpoint_ = endpoint;
  timeout_ = timeout;
}

QNetworkAccessManager* TelemetryReporter::http() {
  if (!http_) http_ = new QNetworkAccessManager(this);
  return http_;
}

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
  put(QStringLiteral("timestamp"), nowUtc.toUTC().toString(Qt::ISODateWithMs));

  QString log = QStringLiteral("{");
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) log += QLatin1Char(',');
    log += jsonMemberText(members[i].first, members[i].second);
  }
  log += QLatin1Char('}');
  const QString body = QStringLiteral("{\"__logs__\":[") + log +
                       QStringLiteral("],\"__tags__\":{\"source\":\"flutter4plat\"}}");
  return body.toUtf8();
}

void TelemetryReporter::trackEvent(const QString& name, const Fields& fields) {
  spawnDetached(send(sanitizeEventName(name), redactFields(fields)));
}

QCoro::Task<> TelemetryReporter::send(QString name, Fields fields) {
  const QByteArray body = buildBatch(name, fields, QDateTime::currentDateTimeUtc());
  QNetworkRequest request(endpoint_);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  request.setRawHeader("x-log-apiversion", "0.6.0");
  request.setRawHeader("x-log-bodyrawsize", QByteArray::number(body.size()));
  request.setMaximumRedirectsAllowed(5);
  QPointer<QNetworkReply> reply = http()->post(request, body);
  const bool finished = co_await qCoro(reply.data()).waitForFinished(timeout_);
  if (!reply) co_return;
  if (!finished) {
    reply->abort();
    reply->deleteLater();
    std::printf("SLS Web Tracking failed: request timed out\n");
    std::fflush(stdout);
    co_return;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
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
  QPointer<TelemetryReporter> reporter;
  {
    QMutexLocker lock(&g_logLock);
    reporter = g_reporter;
  }
  if (reporter) reporter->trackEvent(name, fields);
}

// ---- uncaught errors ----

void installUncaughtErrorHooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_previousHandler = qInstallMessageHandler(messageHandler);
}

QString errorText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
  return {};
}

void reportUncaughtError(std::exception_ptr error) {
  AppLogger::error(QStringLiteral("Platform uncaught error=") + errorText(error) +
                   QLatin1Char('\n') + currentStackTrace());
}

}  // namespace tavrix::client
