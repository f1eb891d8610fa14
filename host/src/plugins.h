// The host's small plug-ins: URL launcher and web view (the tray is in tray.h).
//
// "tavrix/url_launcher": "canLaunch" {"url"} -> bool, "launch" {"url"} -> bool.
//   Only http, https, mailto and file URLs are opened (in the user's default
//   handler); anything else answers false.
// "tavrix/web_view": "open" {"url"} -> bool opens the page in the user's
//   browser (the same rules), "close" -> null. The app's pages all open in
//   the browser, so no embedded browser is needed.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "engine/engine.h"
#include "tavrix/host_contract.h"

namespace tavrix::host {

inline constexpr char kUrlLauncherPluginName[] = "UrlLauncherPlugin";
inline constexpr char kWebViewPluginName[] = "WebViewPlugin";
inline constexpr char kSecureStoragePluginName[] = "SecureStoragePlugin";
inline constexpr char kTrayPluginName[] = "TrayPlugin";

// Whether the launcher opens `url` at all.
bool IsLaunchableUrl(const QUrl& url);

// Opens a URL with the desktop's handler; replaceable for tests.
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener DefaultUrlOpener();

void RegisterUrlLauncherPlugin(engine::PluginRegistrar* registrar, UrlOpener opener = {});
void RegisterWebViewPlugin(engine::PluginRegistrar* registrar, UrlOpener opener = {});

}  // namespace tavrix::host
