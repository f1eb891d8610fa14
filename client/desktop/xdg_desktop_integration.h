// DesktopIntegration on a freedesktop desktop: an XDG autostart entry for
// starting at login, a preference for connecting to the last line once the
// session is ready, and the log archive written to a file the user picks.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/desktop_integration.h"
#include "desktop/log_archive.h"

namespace tavrix::client {

class Preferences;

class XdgDesktopIntegration : public QObject, public DesktopIntegration {
  Q_OBJECT

 public:
  static constexpr char kAutostartFileName[] = "tavrix.desktop";

  struct Options {
    QString autostartDir;  // empty: ${XDG_CONFIG_HOME:-~/.config}/autostart
    QString executable;    // empty: this program (QCoreApplication::applicationFilePath)
    // Asks where the archive goes; an empty answer cancels. Empty: the path
    // in TAVRIX_LOG_EXPORT_PATH (tests, unattended runs), else a save dialog.
    std::function<QString()> askArchivePath;
    std::optional<QList<LogSource>> logSources;  // empty: defaultLogSources()
  };

  XdgDesktopIntegration(Preferences& preferences, Options options, QObject* parent = nullptr);

  // Reads the stored auto-connect preference; until then it reads as off.
  QCoro::Task<> load();

  bool autostartEnabled() const override;
  void setAutostartEnabled(bool enabled) override;
  bool autoConnectEnabled() const override { return autoConnect_; }
  void setAutoConnectEnabled(bool enabled) override;
  void exportLogs() override;

  // Writes the archive to `path`; returns the entry names. Throws on failure.
  QStringList exportLogsTo(const QString& path);

  QString autostartFilePath() const;
  // The autostart entry for `executable`.
  static QString autostartEntry(const QString& executable);
  // Quotes a program path for an Exec line.
  static QString quoteExec(const QString& program);

 Q_SIGNALS:
  void changed();
  void logsExported(const QString& path);
  void logExportFailed(const QString& message);

 private:
  Preferences& preferences_;
  Options options_;
  bool autoConnect_ = false;
};

}  // namespace tavrix::client
