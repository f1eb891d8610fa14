// The support archive: the client log, the host's runner log and the
// service log, each line passed through the client's redaction, in one zip.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tavrix::client {

struct LogSource {
  QString name;  // the entry's name in the archive
  QString path;
};

// The client log (AppPaths::logFilePath), runner.log (the service folder
// under TAVRIX_PROGRAMDATA or /var/lib, else the user's own) and
// service.log with its predecessor (the installed service's folder, else the
// console service's TavrixVpnDebug folder).
QList<LogSource> defaultLogSources();

// One stored (uncompressed) zip entry.
struct ZipEntry {
  QString name;
  QByteArray data;
};
// A complete zip file of the entries (UTF-8 names, mode 0600).
QByteArray buildZip(const QList<ZipEntry>& entries);

// Every line of `text` through redactText.
QByteArray redactLog(const QByteArray& text);

// Writes the archive to `path` (atomically; 0600) with every readable source
// and a "manifest.txt" naming the sources and those that could not be read.
// Returns the names of the entries written; throws std::runtime_error when
// the file cannot be written.
QStringList writeLogArchive(const QString& path, const QList<LogSource>& sources);

}  // namespace tavrix::client
