// The rewards, notice and version endpoints of the vendor API, and the
// support chat: a page shipped with the app, copied into the application
// folder and opened in the browser.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "core/app_info_records.h"
#include "core/reward_records.h"

namespace tavrix::client {

class ApiClient;
class UrlLauncher;

class RewardsService {
 public:
  struct Options {
    QString assetsDir;      // holds assets/meiqia/chatlink.html; empty: data/assets by the program
    QString appSupportDir;  // where the page copy goes; empty: AppPaths::applicationSupportDir()
    UrlLauncher* launcher = nullptr;  // none: the support chat cannot open
  };

  explicit RewardsService(ApiClient& api) : RewardsService(api, Options{}) {}
  RewardsService(ApiClient& api, Options options);

  void setUrlLauncher(UrlLauncher* launcher) { options_.launcher = launcher; }
  void setAssetsDir(const QString& dir) { options_.assetsDir = dir; }
  UrlLauncher* urlLauncher() const { return options_.launcher; }

  QCoro::Task<ShareInfo> getShareInfo();
  QCoro::Task<SignInfo> getSignInfo();
  // The granted minutes are in duration.
  QCoro::Task<SignInfo> signIn();
  // The notice as one line (several notices joined by six spaces).
  QCoro::Task<QString> fetchNotice();
  QCoro::Task<VersionInfo> getLatestVersion();

  // Refreshes the page copy when it differs from the asset and opens it.
  // False when the page could not be written or opened (logged).
  QCoro::Task<bool> openSupportChat();
  // Hands `url` to the system's handler; false (logged) when nobody took it.
  QCoro::Task<bool> launchExternalUrl(QUrl url);
  // launchExternalUrl for a link from the vendor (the update download):
  // anything but an http or https URL is not opened.
  QCoro::Task<bool> launchWebUrl(QUrl url);

  // The asset's file and the copy that is opened.
  QString chatAssetPath() const;
  QString chatPagePath() const;

 private:
  // Writes the copy unless it already holds `page`; throws on failure.
  void refreshChatPage(const QByteArray& page) const;

  ApiClient& api_;
  Options options_;
};

// "签到成功！获得n分钟免费加速时间"; n is 10 when the server granted none.
QString signInSuccessText(const SignInfo& result);

}  // namespace tavrix::client
