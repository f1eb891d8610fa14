/*
 * Wraps the rewards, notice and version endpoints with unwrap, and runs the support chat. For the
 * chat it reads the bundled page, writes a copy into the application folder only when the content
 * differs, and opens that copy as a file URL through the UrlLauncher. launchWebUrl passes the URL
 * through admitWebUrl before taking the same launch path. On the chat and launch paths, failures
 * are logged and returned as false instead of being thrown.
 */
#include "account/rewards_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>
#include <string_view>

#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/uncaught_errors.h"
#include "host_link/url_launcher.h"
#include "platform/files.h"

namespace tavrix::client {
namespace {

// Relative to the assets folder, so the asset's full path is the folder plus this.
const QString kChatAsset = QStringLiteral("assets/meiqia/chatlink.html");

}  // namespace

RewardsService::RewardsService(ApiClient& api, Options options)
    : api_(api), options_(std::move(options)) {}

QCoro::Task<ShareInfo> RewardsService::getShareInfo() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/user/profile/shareInfo"));
  co_return unwrap(result, ShareInfo::fromJson);
}

QCoro::Task<SignInfo> RewardsService::getSignInfo() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/user/sign/info"));
  co_return unwrap(result, SignInfo::fromJson);
}

QCoro::Task<SignInfo> RewardsService::signIn() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/user/sign/add"));
  co_return unwrap(result, SignInfo::fromJson);
}

QCoro::Task<QString> RewardsService::fetchNotice() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/cms/cms/notice"));
  co_return unwrap(result, noticeText);
}

QCoro::Task<VersionInfo> RewardsService::getLatestVersion() {
  // The version check always names "android" and sends an empty channel, whichever platform
  // CommerceService chose.
  ApiClient::Query query{{QStringLiteral("plat"), QStringLiteral("android")},
                         {QStringLiteral("channel"), QString()}};
  const QJsonObject result =
      co_await api_.getJson(QStringLiteral("/api/app/version/latest"), std::move(query));
  co_return unwrap(result, VersionInfo::fromJson);
}

QString RewardsService::chatAssetPath() const {
  // For example, with no assetsDir and the program in /opt/t, the path is
  // /opt/t/data/assets/assets/meiqia/chatlink.html.
  const QString dir = options_.assetsDir.isEmpty()
                          ? QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets")
                          : options_.assetsDir;
  return dir + QLatin1Char('/') + kChatAsset;
}

QString RewardsService::chatPagePath() const {
  const QString dir =
      options_.appSupportDir.isEmpty() ? AppPaths::applicationSupportDir() : options_.appSupportDir;
  // With no support folder the path is empty, and refreshChatPage turns that into an error.
  if (dir.isEmpty()) return {};
  return dir + QStringLiteral("/meiqia/chatlink.html");
}

void RewardsService::refreshChatPage(const QByteArray& page) const {
  const QString path = chatPagePath();
  if (path.isEmpty()) throw std::runtime_error("no application folder");
  // Only the parent folder is created here; the file itself is written below.
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    throw std::runtime_error("cannot create the chat page folder");
  QFile existing(path);
  // When the copy cannot be opened (for instance, it does not exist yet), the code falls through
  // and writes it.
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == page) return;
  // The read handle is closed before the file is replaced.
  existing.close();
  // The path is converted with the local file-name encoding, and the page's bytes are passed as
  // they are, with mode 0644.
  const tavrix::Status written = platform::ReplaceFileAtomically(
      QFile::encodeName(path).toStdString(),
      std::string_view(page.constData(), static_cast<std::size_t>(page.size())), 0644);
  if (!written.ok()) throw std::runtime_error("cannot write the chat page: " + written.error());
}

QCoro::Task<bool> RewardsService::openSupportChat() {
  QString path;
  // Read, write and path errors all end up in one log line and a false result.
  try {
    QFile asset(chatAssetPath());
    if (!asset.open(QIODevice::ReadOnly))
      throw std::runtime_error("cannot read the chat page asset: " +
                               asset.errorString().toStdString());
    refreshChatPage(asset.readAll());
    path = chatPagePath();
  } catch (...) {
    AppLogger::warn(QStringLiteral("Support chat page unavailable error=") +
                    errorText(std::current_exception()));
    co_return false;
  }
  // Launch errors are caught inside launchExternalUrl, so this await returns a flag instead of
  // throwing.
  co_return co_await launchExternalUrl(QUrl::fromLocalFile(path));
}

QCoro::Task<bool> RewardsService::launchExternalUrl(QUrl url) {
  // Without a launcher nothing is opened; the result is false and a warning is logged.
  if (!options_.launcher) {
    AppLogger::warn(QStringLiteral("No URL launcher for ") + loggableUrl(url));
    co_return false;
  }
  try {
    // A refusal and a thrown failure both give false but are logged under different lines, so the
    // two can be told apart.
    const bool launched = co_await options_.launcher->launchExternalUrl(url);
    if (!launched) AppLogger::warn(QStringLiteral("URL launch refused url=") + loggableUrl(url));
    co_return launched;
  } catch (...) {
    AppLogger::warn(QStringLiteral("URL launch failed url=") + loggableUrl(url) +
                    QStringLiteral(" error=") + errorText(std::current_exception()));
    co_return false;
  }
}

QCoro::Task<bool> RewardsService::launchWebUrl(QUrl url) {
  // A URL that admitWebUrl turns down returns false and never reaches the launcher.
  if (!admitWebUrl(url)) co_return false;
  co_return co_await launchExternalUrl(url);
}

QString signInSuccessText(const SignInfo& result) {
  // A duration of zero or below shows as 10 minutes; a positive value is shown as given.
  const qint64 minutes = result.duration > 0 ? result.duration : 10;
  return QStringLiteral("签到成功！获得%1分钟免费加速时间").arg(minutes);
}

}  // namespace tavrix::client
