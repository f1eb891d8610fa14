/*
 * Collects the support logs into one zip built in memory. defaultLogSources picks the files,
 * choosing service or per-user folders by what exists or is readable. writeLogArchive reads each
 * file (only its tail when large), redacts every line and records the outcome in a manifest.
 * buildZip then stores the entries uncompressed with their CRC-32, and the result replaces the
 * target file atomically with owner-only permissions.
 */
#include "desktop/log_archive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/redaction.h"
#include "platform/files.h"

namespace tavrix::client {
namespace {

// Log files are read whole; anything bigger than this keeps its tail.
constexpr qint64 kMaxLogBytes = 16 * 1024 * 1024;

// Table-driven CRC-32 as the zip format needs it: the 256-entry table is built once on first use,
// and the register starts and ends inverted.
quint32 crc32(const QByteArray& data) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  quint32 crc = 0xFFFFFFFFu;
  for (char byte : data) crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Zip fields are little-endian: put16(out, 0x1234) appends 0x34 then 0x12, and put32 writes the
// low half, then the high half.
void put16(QByteArray& out, quint32 v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>((v >> 8) & 0xFF));
}
void put32(QByteArray& out, quint32 v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A variable set to an empty string counts as unset and gives the fallback.
QString envOr(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? fallback : value;
}

QString dataHome() {
  return envOr("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}

}  // namespace

QList<LogSource> defaultLogSources() {
  const QString programData = envOr("TAVRIX_PROGRAMDATA", QStringLiteral("/var/lib"));
  const QString serviceDir = programData + QStringLiteral("/TavrixVpn");
  const QString consoleDir = dataHome() + QStringLiteral("/TavrixVpnDebug");
  QList<LogSource> sources{{QStringLiteral("client.log"), AppPaths::logFilePath()}};
  // The host writes runner.log into the service folder when it can, else
  // into the user's own folder.
  const QString runner = serviceDir + QStringLiteral("/runner.log");
  sources.append(
      {QStringLiteral("runner.log"),
       QFileInfo::exists(runner) ? runner : dataHome() + QStringLiteral("/TavrixVpn/runner.log")});
  const QString service = serviceDir + QStringLiteral("/service.log");
  // The readability of service.log alone picks the folder for both it and service.log.1.
  const QString dir = QFileInfo(service).isReadable() ? serviceDir : consoleDir;
  sources.append({QStringLiteral("service.log"), dir + QStringLiteral("/service.log")});
  sources.append({QStringLiteral("service.log.1"), dir + QStringLiteral("/service.log.1")});
  return sources;
}

QByteArray buildZip(const QList<ZipEntry>& entries) {
  const QDateTime now = QDateTime::currentDateTime();
  // DOS time keeps seconds in two-second steps: 14:30:46 gives (14<<11)|(30<<5)|23 = 29655. In the
  // date, years before 1980 clamp to a year field of zero.
  const quint32 dosTime =
      (now.time().hour() << 11) | (now.time().minute() << 5) | (now.time().second() / 2);
  const quint32 dosDate = ((std::max(now.date().year(), 1980) - 1980) << 9) |
                          (now.date().month() << 5) | now.date().day();
  QByteArray out;
  QByteArray central;
  for (const ZipEntry& entry : entries) {
    const QByteArray name = entry.name.toUtf8();
    const quint32 crc = crc32(entry.data);
    const auto size = static_cast<quint32>(entry.data.size());
    // Where this entry's local header starts; its central directory record points back here.
    const auto offset = static_cast<quint32>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);      // version needed
    put16(out, 0x0800);  // names are UTF-8
    put16(out, 0);       // stored
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<quint32>(name.size()));
    put16(out, 0);
    out.append(name);
    out.append(entry.data);

    // Central directory records are gathered apart and appended only after all entry data, because
    // the end record gives their size and start offset.
    put32(central, 0x02014b50);
    put16(central, 0x0314);  // made by: Unix, 2.0
    put16(central, 20);
    put16(central, 0x0800);
    put16(central, 0);
    put16(central, dosTime);
    put16(central, dosDate);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<quint32>(name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // The high 16 bits of the external attributes carry the Unix mode: a regular file with mode
    // 0600.
    put32(central, 0100600u << 16);
    put32(central, offset);
    central.append(name);
  }
  const auto centralOffset = static_cast<quint32>(out.size());
  out.append(central);
  // End of central directory: both disk numbers 0, the entry count for this disk and in total,
  // then the directory's size and offset, and no comment.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<quint32>(entries.size()));
  put16(out, static_cast<quint32>(entries.size()));
  put32(out, static_cast<quint32>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

QByteArray redactLog(const QByteArray& text) {
  // Splitting on '\n' and joining back keeps the line count and a trailing newline: "a\nb\n"
  // becomes ["a", "b", ""] and rejoins to the same shape.
  const QList<QByteArray> lines = text.split('\n');
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) out.append('\n');
    out.append(redactText(QString::fromUtf8(lines[i])).toUtf8());
  }
  return out;
}

QStringList writeLogArchive(const QString& path, const QList<LogSource>& sources) {
  QList<ZipEntry> entries;
  QStringList manifest{QStringLiteral("Tavrix加速器 logs, ") +
                       QDateTime::currentDateTime().toString(Qt::ISODate)};
  for (const LogSource& source : sources) {
    QFile file(source.path);
    if (!file.exists()) {
      manifest.append(source.name + QStringLiteral(": not present (") + source.path + ')');
      continue;
    }
    if (!file.open(QIODevice::ReadOnly)) {
      manifest.append(source.name + QStringLiteral(": not readable (") + source.path + ')');
      continue;
    }
    // Only the last 16 MiB are read: a 20 MiB file is read from byte 4 MiB on, which may start in
    // the middle of a line.
    if (file.size() > kMaxLogBytes) file.seek(file.size() - kMaxLogBytes);
    entries.append({source.name, redactLog(file.readAll())});
    manifest.append(source.name + QStringLiteral(": ") + source.path);
  }
  // Added last, after every source was tried, so it names the missing and unreadable ones; its
  // name is also in the returned list.
  entries.append({QStringLiteral("manifest.txt"), manifest.join('\n').toUtf8() + '\n'});

  // The archive is only for its owner, whatever mode a file it replaces had.
  const QByteArray zip = buildZip(entries);
  const tavrix::Status written = platform::ReplaceFileAtomically(
      QFile::encodeName(path).toStdString(),
      std::string_view(zip.constData(), static_cast<std::size_t>(zip.size())), 0600);
  if (!written.ok()) {
    throw std::runtime_error("Cannot write " + path.toStdString() + ": " + written.error());
  }
  QStringList names;
  for (const ZipEntry& entry : entries) names.append(entry.name);
  return names;
}

}  // namespace tavrix::client
