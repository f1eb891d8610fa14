/*
 * File operations for the smart-routing tables, each reporting failure by throwing a
 * std::runtime_error whose message names the action, the path and the reason. Writes go through
 * platform::ReplaceFileAtomically. Reads return the entries produced by normaliseText.
 * TableFileCache keeps one parsed table per encoded path and uses stat to decide when to read the
 * file again.
 */
#include "connection/smart_routing_files.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "routing/cidr.h"

namespace tavrix::client {
namespace {

[[noreturn]] void fail(const QString& what, const QString& path, const QString& why) {
  throw std::runtime_error(
      (what + QLatin1Char(' ') + path + QStringLiteral(": ") + why).toStdString());
}

}  // namespace

// The parent folder is created first, since the replacement file is written beside the target.
void writeReplacing(const QString& path, const QByteArray& text) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    fail(QStringLiteral("cannot create the folder of"), path, QStringLiteral("mkpath failed"));
  const tavrix::Status written = platform::ReplaceFileAtomically(
      QFile::encodeName(path).toStdString(),
      std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  if (!written.ok())
    fail(QStringLiteral("cannot write"), path, QString::fromStdString(written.error()));
}

void removeIfPresent(const QString& path) {
  QFile file(path);
  if (!file.exists()) return;
  if (!file.remove()) fail(QStringLiteral("cannot delete"), path, file.errorString());
}

std::vector<std::string> readTableFile(const QString& path) {
  QFile file(path);
  // A missing file is an empty table, not an error; a file that exists but cannot be opened or
  // read throws.
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly))
    fail(QStringLiteral("cannot read"), path, file.errorString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    fail(QStringLiteral("cannot read"), path, file.errorString());
  return normaliseText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The size test avoids reading files of 0 or 1 byte at all.
bool tableFileUsable(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.size() > 1 && !readTableFile(path).empty();
}

// The key is the path in the file system's encoding, the same string that is passed to stat.
const std::vector<std::string>& TableFileCache::read(const QString& path) {
  const std::string key = QFile::encodeName(path).toStdString();
  struct stat st {};
  // On any stat failure the cached entry is dropped; only ENOENT counts as an empty table,
  // returned as a shared static empty vector.
  if (::stat(key.c_str(), &st) != 0) {
    const int error = errno;
    entries_.erase(key);
    if (error != ENOENT)
      fail(QStringLiteral("cannot read"), path, QString::fromLocal8Bit(std::strerror(error)));
    static const std::vector<std::string> none;
    return none;
  }
  Entry& e = entries_[key];
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
  const long long mtimeNs =
      static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
  // A new Entry starts with size -1, which no real file size equals, so the first call for a path
  // always loads the file.
  if (e.device != st.st_dev || e.inode != st.st_ino || e.size != st.st_size ||
      e.mtimeNs != mtimeNs) {
    e.table = readTableFile(path);
    e.device = st.st_dev;
    e.inode = st.st_ino;
    e.size = st.st_size;
    e.mtimeNs = mtimeNs;
  }
  // The reference stays valid until this path's entry is re-read or erased by a later call.
  return e.table;
}

bool TableFileCache::usable(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.size() > 1 && !read(path).empty();
}

QByteArray joinLines(const std::vector<std::string>& lines) {
  QByteArray out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out.append(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
  }
  return out;
}

}  // namespace tavrix::client
