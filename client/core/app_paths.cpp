/*
 * Works out folder names, the application support folder, the log path and the service base URLs.
 * The company and product names start as build constants, and the host may replace them under a
 * mutex. Each read passes them through sanitizeFolderName. The URL settings read the environment
 * on every call rather than caching it.
 */
#include "core/app_paths.h"

#include <tavrix/build_settings.h>

#include <QDir>
#include <QMutex>
#include <QtGlobal>

#include "platform/folders.h"

namespace tavrix::client {
namespace {

QMutex g_namesLock;
QString g_company = QString::fromUtf8(platform::kCompanyName);
QString g_product = QString::fromUtf8(platform::kProductName);

// A variable set to an empty value counts as unset.
QString envOr(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? fallback : value;
}

QString withoutTrailingSlash(QString url) {
  if (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

// The XDG variable is used only when it holds an absolute path. Example: XDG_STATE_HOME="state"
// with HOME=/home/u gives /home/u/.local/state. The result is empty when HOME is unset or empty.
QString homeBased(const char* xdgVar, const QString& homeRelative) {
  QString base = qEnvironmentVariable(xdgVar);
  if (!base.isEmpty() && QDir::isAbsolutePath(base)) return base;
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) return {};
  return home + homeRelative;
}

}  // namespace

void AppPaths::setProductNames(const QString& company, const QString& product) {
  QMutexLocker lock(&g_namesLock);
  // A blank or whitespace-only name is ignored and the previous one kept; a non-blank name is
  // stored untrimmed.
  if (!company.trimmed().isEmpty()) g_company = company;
  if (!product.trimmed().isEmpty()) g_product = product;
}

QString AppPaths::companyName() {
  QMutexLocker lock(&g_namesLock);
  return sanitizeFolderName(g_company);
}

QString AppPaths::productName() {
  QMutexLocker lock(&g_namesLock);
  return sanitizeFolderName(g_product);
}

QString AppPaths::sanitizeFolderName(const QString& name) {
  // Example: "A:B.." becomes "A_B". The 255 limit counts UTF-16 code units.
  QString out = name;
  for (QChar& c : out) {
    switch (c.unicode()) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        c = QLatin1Char('_');
        break;
      default:
        break;
    }
  }
  while (out.endsWith(QLatin1Char('.'))) out.chop(1);
  if (out.size() > 255) out.truncate(255);
  return out;
}

QString AppPaths::applicationSupportDir() {
  // Only $HOME counts here (no password-database fallback): without it
  // the client has no folder and says so.
  const QString base = homeBased("XDG_DATA_HOME", QStringLiteral("/.local/share"));
  return QString::fromStdString(platform::ApplicationSupportDirectory(
      base.toStdString(), companyName().toStdString(), productName().toStdString()));
}

QString AppPaths::logFilePath() {
  QString base = homeBased("XDG_STATE_HOME", QStringLiteral("/.local/state"));
  // Without any base folder the log goes to the current working directory.
  if (base.isEmpty()) base = QStringLiteral(".");
  return base + QStringLiteral("/Tavrix/tvk_desktop.log");
}

QString apiBaseUrlSetting() {
  return withoutTrailingSlash(envOr(
      "TAVRIX_API_BASE_URL", QStringLiteral("https://") + QString::fromUtf8(build::kApiHost)));
}

QString logBaseUrlSetting() {
  return withoutTrailingSlash(envOr(
      "TAVRIX_LOG_BASE_URL", QStringLiteral("https://") + QString::fromUtf8(build::kLogHost)));
}

QString webBaseUrlSetting() {
  return withoutTrailingSlash(envOr(
      "TAVRIX_WEB_BASE_URL", QStringLiteral("https://") + QString::fromUtf8(build::kWebHost)));
}

QString assetHostSetting() {
  // The asset host is a bare host with no scheme added and no slash trimming.
  return envOr("TAVRIX_ASSET_HOST", QString::fromUtf8(build::kAssetHost));
}

}  // namespace tavrix::client
