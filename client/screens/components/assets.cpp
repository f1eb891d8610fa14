/*
 * Resolves asset names to local files and URLs under one folder: a process-wide override when one
 * is set, else "data/assets" beside the executable. path joins the folder and the name with a
 * slash, and url and logoUrl build local-file URLs from that path. logoUrl passes an http or https
 * address through unchanged.
 */
#include "screens/components/assets.h"

#include <QCoreApplication>

namespace tavrix::client {
namespace {

constexpr char kDefaultLogo[] = "assets/android/mipmap-xxhdpi/riben.png";

// A function-local static, made on first use and shared by every caller; an empty value means no
// override is set.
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

bool Assets::isNetworkAddress(const QString& address) {
  return address.startsWith(QLatin1String("http://")) ||
         address.startsWith(QLatin1String("https://"));
}

QUrl Assets::logoUrl(const QString& address) const {
  if (isNetworkAddress(address)) return QUrl(address);
  return url(QString::fromLatin1(kDefaultLogo));
}

}  // namespace tavrix::client
