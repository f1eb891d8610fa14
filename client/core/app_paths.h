// Where the client application keeps its files on this machine, and the
// service addresses it talks to (build settings, overridable from the
// environment for tests and the demo).
#pragma once

#include <QString>

namespace tavrix::client {

class AppPaths {
 public:
  // Company and product names of the host program; the host hands them over
  // at start-up. Outside the host the build's own names are used.
  static void setProductNames(const QString& company, const QString& product);
  static QString companyName();
  static QString productName();

  // A folder name taken from the host's version resource: the nine characters
  // < > : " / \ | ? * become "_", trailing dots go, at most 255 characters.
  static QString sanitizeFolderName(const QString& name);

  // ${XDG_DATA_HOME:-$HOME/.local/share}/<company>/<product>. Empty when no
  // base folder can be found.
  static QString applicationSupportDir();

  // The client's diagnostic log:
  // ${XDG_STATE_HOME:-$HOME/.local/state}/Tavrix/tvk_desktop.log.
  static QString logFilePath();
};

// Base URLs of the vendor's services, without a trailing "/".
QString apiBaseUrlSetting();  // TAVRIX_API_BASE_URL or https://<api host>
QString logBaseUrlSetting();  // TAVRIX_LOG_BASE_URL or https://<log host>
QString webBaseUrlSetting();  // TAVRIX_WEB_BASE_URL or https://<web host>
QString assetHostSetting();   // TAVRIX_ASSET_HOST or the asset host

}  // namespace tavrix::client
