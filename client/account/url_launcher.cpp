/*
 * Sends "launch" with the fully encoded URL over the host's method channel. ValueOrThrow turns an
 * error reply into an exception, and an answer that is not a bool also throws, so only a real flag
 * is returned.
 */
#include "account/url_launcher.h"

#include <stdexcept>

namespace tavrix::client {

ChannelUrlLauncher::ChannelUrlLauncher(engine::MessengerHandle messenger)
    : channel_(std::move(messenger), kUrlLauncherChannel) {}

QCoro::Task<bool> ChannelUrlLauncher::launchExternalUrl(QUrl url) {
  engine::EncodableMap args{
      {"url", engine::EncodableValue(url.toString(QUrl::FullyEncoded).toStdString())}};
  const std::string method = "launch";
  const engine::MethodReply reply =
      co_await channel_.invokeMethod(method, engine::EncodableValue(std::move(args)));
  const engine::EncodableValue value = engine::ValueOrThrow(reply, method);
  const bool* launched = value.GetIf<bool>();
  if (!launched) throw std::runtime_error("url launcher answered with a value that is not a flag");
  co_return *launched;
}

}  // namespace tavrix::client
