#include "plugins.h"

#include <QDesktopServices>

#include "engine/method_channel.h"

namespace tavrix::host {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

std::optional<QUrl> UrlArgument(const EncodableValue& arguments) {
  const auto* map = arguments.GetIf<EncodableMap>();
  if (map == nullptr) return std::nullopt;
  auto it = map->find("url");
  if (it == map->end()) return std::nullopt;
  const auto* text = it->second.GetIf<std::string>();
  if (text == nullptr) return std::nullopt;
  return QUrl(QString::fromStdString(*text), QUrl::StrictMode);
}

// Keeps a channel with its handler alive for the engine's lifetime.
class ChannelPlugin : public engine::Plugin {
 public:
  ChannelPlugin(engine::BinaryMessenger* messenger, const char* name,
                engine::MethodCallHandler handler)
      : channel_(messenger, name) {
    channel_.SetMethodCallHandler(std::move(handler));
  }

 private:
  engine::MethodChannel channel_;
};

}  // namespace

bool IsLaunchableUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return !url.host().isEmpty();
  }
  return scheme == QLatin1String("mailto") || scheme == QLatin1String("file");
}

UrlOpener DefaultUrlOpener() {
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void RegisterUrlLauncherPlugin(engine::PluginRegistrar* registrar, UrlOpener opener) {
  if (!opener) opener = DefaultUrlOpener();
  registrar->AddPlugin(std::make_unique<ChannelPlugin>(
      registrar->messenger(), kUrlLauncherChannel,
      [opener](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        if (call.method != "launch" && call.method != "canLaunch") {
          result->NotImplemented();
          return;
        }
        std::optional<QUrl> url = UrlArgument(call.arguments);
        if (!url) {
          result->Error("BAD_ARGUMENTS", call.method + " requires a string url.");
          return;
        }
        const bool allowed = IsLaunchableUrl(*url);
        if (call.method == "canLaunch") {
          result->Success(EncodableValue(allowed));
          return;
        }
        result->Success(EncodableValue(allowed && opener(*url)));
      }));
}

void RegisterWebViewPlugin(engine::PluginRegistrar* registrar, UrlOpener opener) {
  if (!opener) opener = DefaultUrlOpener();
  registrar->AddPlugin(std::make_unique<ChannelPlugin>(
      registrar->messenger(), kWebViewChannel,
      [opener](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        if (call.method == "close") {
          result->Success();
          return;
        }
        if (call.method != "open") {
          result->NotImplemented();
          return;
        }
        std::optional<QUrl> url = UrlArgument(call.arguments);
        if (!url) {
          result->Error("BAD_ARGUMENTS", "open requires a string url.");
          return;
        }
        result->Success(EncodableValue(IsLaunchableUrl(*url) && opener(*url)));
      }));
}

}  // namespace tavrix::host
