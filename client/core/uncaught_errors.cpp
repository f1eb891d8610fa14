/*
 * Routes errors nobody caught into the application log as error lines. messageHandler sits in
 * front of whatever Qt handler was installed before, so Qt's own output still appears. QML and
 * JavaScript warnings are logged as well, with their source location or else the stack.
 * reportUncaughtError logs a C++ exception through errorText and currentStackTrace.
 */
#include "core/uncaught_errors.h"

#include <execinfo.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "core/api_exception.h"
#include "core/app_logger.h"

namespace tavrix::client {
namespace {

// Per thread, set while messageHandler logs: a Qt message raised during that logging still reaches
// the previous handler but is not logged again, which would recurse.
thread_local bool t_inMessageHandler = false;
QtMessageHandler g_previousHandler = nullptr;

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
  // Debug and info messages, even from QML, are only passed on.
  if (!fromQml || !serious) return;
  t_inMessageHandler = true;
  QString stack;
  if (!file.isEmpty()) {
    stack = QStringLiteral("at %1:%2").arg(file).arg(context.line);
    if (context.function) stack += QStringLiteral(" (%1)").arg(QString::fromUtf8(context.function));
  } else {
    // Without a source file the message's origin is unknown, so the calling thread's C++ stack
    // stands in for it.
    stack = currentStackTrace();
  }
  AppLogger::error(QStringLiteral("QML uncaught error=") + msg + QLatin1Char('\n') + stack);
  t_inMessageHandler = false;
}

}  // namespace

QString currentStackTrace() {
  void* frames[32];
  const int n = ::backtrace(frames, 32);
  char** symbols = ::backtrace_symbols(frames, n);
  QString out;
  // Frame 0 is this function itself and is skipped, so the printed numbers start again at #0; a
  // null symbol array gives an empty text.
  for (int i = 1; symbols && i < n; ++i) {
    out += QStringLiteral("#%1 %2\n").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
  }
  ::free(symbols);
  return out.trimmed();
}

void installUncaughtErrorHooks() {
  static bool installed = false;
  // A second install would make g_previousHandler point at messageHandler itself, and every
  // message would then recurse.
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
  // Reached only for a null error, which gives an empty text.
  return {};
}

void reportUncaughtError(std::exception_ptr error) {
  AppLogger::error(QStringLiteral("Platform uncaught error=") + errorText(error) +
                   QLatin1Char('\n') + currentStackTrace());
}

}  // namespace tavrix::client
