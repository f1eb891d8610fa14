/*
 * Implements start-at-login, auto-connect and log export for freedesktop-style desktops.
 * Start-at-login is an autostart desktop entry file: enabling writes it atomically and disabling
 * deletes it. Its enabled state is read back from that file on every query rather than cached. The
 * auto-connect flag is cached in memory, filled by load() from preferences and saved without
 * waiting on each change. Log export takes its path from the injected callback, an environment
 * variable or a save dialog, then reports the outcome only by signal.
 */
#include "desktop/xdg_desktop_integration.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <stdexcept>
#include <string_view>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/preference_keys.h"
#include "core/preferences.h"
#include "platform/files.h"

namespace tavrix::client {

XdgDesktopIntegration::XdgDesktopIntegration(Preferences& preferences, Options options,
                                             QObject* parent)
    : QObject(parent), preferences_(preferences), options_(std::move(options)) {}

QCoro::Task<> XdgDesktopIntegration::load() {
  // A missing stored value also reads as off.
  const std::optional<bool> stored = co_await preferences_.getBool(pref_keys::kAutoConnect);
  autoConnect_ = stored.value_or(false);
  Q_EMIT changed();
}

QString XdgDesktopIntegration::autostartFilePath() const {
  QString dir = options_.autostartDir;
  // The directory is the configured one, else XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
  // For example, with XDG_CONFIG_HOME unset and home /home/u, the file lies in
  // /home/u/.config/autostart.
  if (dir.isEmpty()) {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    dir = config + QStringLiteral("/autostart");
  }
  return dir + '/' + QString::fromLatin1(kAutostartFileName);
}

QString XdgDesktopIntegration::quoteExec(const QString& program) {
  QString quoted;
  for (QChar c : program) {
    // Backslash-escapes the characters that keep a special meaning inside a double-quoted Exec
    // argument; e.g. /opt/a$b becomes "/opt/a\$b", and /x%y becomes "/x%%y" after the percent step
    // below.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // A literal percent sign is doubled in an Exec line.
  quoted.replace('%', QStringLiteral("%%"));
  return '"' + quoted + '"';
}

QString XdgDesktopIntegration::autostartEntry(const QString& executable) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Tavrix加速器\n"
             "Comment=Tavrix加速器\n"
             "Exec=%1\n"
             "Icon=tavrix\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(quoteExec(executable));
}

bool XdgDesktopIntegration::autostartEnabled() const {
  const QString path = autostartFilePath();
  if (!QFile::exists(path)) return false;
  // A desktop may switch an entry off instead of deleting it.
  QSettings entry(path, QSettings::IniFormat);
  entry.beginGroup(QStringLiteral("Desktop Entry"));
  // Hidden=true switches the entry off; otherwise only an explicit false in the autostart-enabled
  // key does, so a file that lacks both keys counts as enabled.
  if (entry.value(QStringLiteral("Hidden")).toString() == QLatin1String("true")) return false;
  return entry.value(QStringLiteral("X-GNOME-Autostart-enabled")).toString() !=
         QLatin1String("false");
}

void XdgDesktopIntegration::setAutostartEnabled(bool enabled) {
  const QString path = autostartFilePath();
  if (!enabled) {
    // Removing a file that is already absent counts as success. changed() fires even when removal
    // fails, so listeners re-read the real file state.
    if (QFile::exists(path) && !QFile::remove(path)) {
      AppLogger::warn(QStringLiteral("Autostart entry not removed: ") + path);
    } else {
      AppLogger::info(QStringLiteral("Autostart disabled"));
    }
    Q_EMIT changed();
    return;
  }
  QString program = options_.executable;
  if (program.isEmpty()) program = QCoreApplication::applicationFilePath();
  // The autostart directory may not exist yet on a fresh profile, and the atomic replace writes
  // into it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // An entry others may read, as the desktop's own entries are.
  const QByteArray entry = autostartEntry(program).toUtf8();
  const tavrix::Status written = platform::ReplaceFileAtomically(
      QFile::encodeName(path).toStdString(),
      std::string_view(entry.constData(), static_cast<std::size_t>(entry.size())), 0644);
  if (written.ok()) {
    AppLogger::info(QStringLiteral("Autostart enabled: ") + path);
  } else {
    AppLogger::warn(QStringLiteral("Autostart entry not written: ") +
                    QString::fromStdString(written.error()));
  }
  Q_EMIT changed();
}

void XdgDesktopIntegration::setAutoConnectEnabled(bool enabled) {
  // An unchanged value neither logs, saves nor emits changed().
  if (autoConnect_ == enabled) return;
  autoConnect_ = enabled;
  AppLogger::info(QStringLiteral("Auto-connect on start-up ") +
                  (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
  // The save is not awaited: the cached flag and changed() update at once, whether or not the
  // write later succeeds.
  spawnDetached(preferences_.setBool(pref_keys::kAutoConnect, enabled));
  Q_EMIT changed();
}

QStringList XdgDesktopIntegration::exportLogsTo(const QString& path) {
  QStringList names =
      writeLogArchive(path, options_.logSources ? *options_.logSources : defaultLogSources());
  AppLogger::info(QStringLiteral("Logs exported: ") + names.join(QStringLiteral(", ")));
  return names;
}

void XdgDesktopIntegration::exportLogs() {
  QString path;
  if (options_.askArchivePath) {
    path = options_.askArchivePath();
  } else if (const QString fixed = qEnvironmentVariable("TAVRIX_LOG_EXPORT_PATH");
             !fixed.isEmpty()) {
    // Unattended runs and end-to-end tests name the file instead of a dialog.
    path = fixed;
  } else {
    const QString suggested =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
        QStringLiteral("/tavrix-logs-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
        QStringLiteral(".zip");
    path = QFileDialog::getSaveFileName(nullptr, QStringLiteral("导出日志"), suggested,
                                        QStringLiteral("Zip (*.zip)"));
  }
  // An empty path, from a cancelled dialog or an empty callback answer, ends the export silently
  // with neither signal.
  if (path.isEmpty()) return;
  // exportLogsTo throws on failure. The error text goes both to the log and to logExportFailed, so
  // no exception leaves this slot.
  try {
    exportLogsTo(path);
    Q_EMIT logsExported(path);
  } catch (const std::exception& error) {
    AppLogger::warn(QStringLiteral("Log export failed: ") + QString::fromUtf8(error.what()));
    Q_EMIT logExportFailed(QString::fromUtf8(error.what()));
  }
}

}  // namespace tavrix::client
