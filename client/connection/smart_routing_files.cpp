#include "connection/smart_routing_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly))
    fail(QStringLiteral("cannot read"), path, file.errorString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    fail(QStringLiteral("cannot read"), path, file.errorString());
  return normaliseText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool tableFileUsable(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.size() > 1 && !readTableFile(path).empty();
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
