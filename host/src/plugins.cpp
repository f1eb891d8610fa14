/*
 * Registers two method-channel plug-ins, the URL launcher and the web view, each as a
 * ChannelPlugin whose channel keeps the handler lambda. Both handlers take the url string from a
 * map argument through UrlArgument. They pass it to the opener only when IsLaunchableUrl accepts
 * it, so a refused URL answers false without opening anything. A missing opener is replaced by one
 * that calls QDesktopServices::openUrl.
 */
#include "plugins.h"

#include <QDesktopServices>
#include <string_view>

#include "engine/method_channel.h"

namespace tavrix::host {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// Both plug-ins name the URL with the same key.
static_assert(std::string_view(contract::url_launcher::kUrlKey) == contract::web_view::kUrlKey);

// Answers nullopt when the arguments are not a map, lack the url key or hold a non-string there. A
// string that does not parse in strict mode still comes back, as an invalid QUrl that
// IsLaunchableUrl then refuses.
std::optional<QUrl> UrlArgument(const EncodableValue& arguments) {
  const auto* map = arguments.GetIf<EncodableMap>();
  if (map == nullptr) return std::nullopt;
  auto it = map->find(contract::url_launcher::kUrlKey);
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
      registrar->messenger(), contract::url_launcher::kChannel,
      [opener](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        if (call.method != contract::url_launcher::kLaunch &&
            call.method != contract::url_launcher::kCanLaunch) {
          result->NotImplemented();
          return;
        }
        std::optional<QUrl> url = UrlArgument(call.arguments);
        if (!url) {
          result->Error("BAD_ARGUMENTS", call.method + " requires a string url.");
          return;
        }
        const bool allowed = IsLaunchableUrl(*url);
        if (call.method == contract::url_launcher::kCanLaunch) {
          result->Success(EncodableValue(allowed));
          return;
        }
        // The && keeps the opener from being called for a refused URL; the answer is false when
        // the URL is refused or when the opener reports failure.
        result->Success(EncodableValue(allowed && opener(*url)));
      }));
}

void RegisterWebViewPlugin(engine::PluginRegistrar* registrar, UrlOpener opener) {
  if (!opener) opener = DefaultUrlOpener();
  registrar->AddPlugin(std::make_unique<ChannelPlugin>(
      registrar->messenger(), contract::web_view::kChannel,
      [opener](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        // close holds no state and only answers null.
        if (call.method == contract::web_view::kClose) {
          result->Success();
          return;
        }
        if (call.method != contract::web_view::kOpen) {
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
