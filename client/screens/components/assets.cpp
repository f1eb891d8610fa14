#include "screens/components/assets.h"

#include <QCoreApplication>

namespace tavrix::client {
namespace {

QString& configuredDirectory() {
  static QString directory;
  return directory;
}

}  // namespace

QString Assets::directory() {
  const QString& set = configuredDirectory();
  if (!set.isEmpty()) return set;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets");
}

void Assets::setDirectory(const QString& directory) { configuredDirectory() = directory; }

QString Assets::path(const QString& name) { return directory() + QLatin1Char('/') + name; }

QUrl Assets::url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

}  // namespace tavrix::client
