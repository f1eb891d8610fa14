/*
 * Filters and launches external links. isWebUrl and admitWebUrl decide whether a URL may leave the
 * app. launchWebUrl applies that filter before delegating to any UrlLauncher. ChannelUrlLauncher
 * performs the launch as one method call to the host, which must answer with a boolean.
 */
#include "host_link/url_launcher.h"

#include <stdexcept>

#include "core/app_logger.h"
#include "tavrix/host_contract.h"

namespace tavrix::client {

bool isWebUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();
  return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString loggableUrl(const QUrl& url) {
  return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

bool admitWebUrl(const QUrl& url) {
  if (isWebUrl(url)) return true;
  // Only the scheme: the rest of a data: or javascript: link is content.
  const QString scheme = url.scheme().isEmpty() ? QStringLiteral("none") : url.scheme().left(32);
  AppLogger::warn(
      QStringLiteral("Link not opened: only http and https links are opened (scheme %1)")
          .arg(scheme));
  return false;
}

QCoro::Task<bool> launchWebUrl(UrlLauncher& launcher, QUrl url) {
  if (!admitWebUrl(url)) co_return false;
  co_return co_await launcher.launchExternalUrl(url);
}

ChannelUrlLauncher::ChannelUrlLauncher(engine::MessengerHandle messenger)
    : channel_(std::move(messenger), contract::url_launcher::kChannel) {}

QCoro::Task<bool> ChannelUrlLauncher::launchExternalUrl(QUrl url) {
  engine::EncodableMap args{
      {contract::url_launcher::kUrlKey,
       engine::EncodableValue(url.toString(QUrl::FullyEncoded).toStdString())}};
  const std::string method = contract::url_launcher::kLaunch;
  const engine::MethodReply reply =
      co_await channel_.invokeMethod(method, engine::EncodableValue(std::move(args)));
  const engine::EncodableValue value = engine::ValueOrThrow(reply, method);
  const bool* launched = value.GetIf<bool>();
  // Any non-boolean answer is an error here rather than being read as false.
  if (!launched) throw std::runtime_error("url launcher answered with a value that is not a flag");
  co_return *launched;
}

}  // namespace tavrix::client
