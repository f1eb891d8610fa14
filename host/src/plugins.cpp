#include "plugins.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QQuickView>
#include <QSystemTrayIcon>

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

class TrayPlugin : public engine::Plugin {
 public:
  explicit TrayPlugin(QQuickView* view) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    {
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setBrush(QColor(0x2f, 0x6b, 0xff));
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(4, 4, 56, 56);
    }
    QIcon icon = view != nullptr && !view->icon().isNull() ? view->icon() : QIcon(pixmap);
    tray_.setIcon(icon);
    tray_.setToolTip(QStringLiteral("Tavrix加速器"));
    QAction* show = menu_.addAction(QStringLiteral("显示窗口"));
    QAction* quit = menu_.addAction(QStringLiteral("退出"));
    QPointer<QQuickView> target(view);
    QObject::connect(show, &QAction::triggered, &menu_, [target] {
      if (!target) return;
      target->show();
      target->raise();
      target->requestActivate();
    });
    QObject::connect(quit, &QAction::triggered, &menu_, [] { QCoreApplication::quit(); });
    QObject::connect(&tray_, &QSystemTrayIcon::activated, &menu_,
                     [target](QSystemTrayIcon::ActivationReason reason) {
                       if (target && reason == QSystemTrayIcon::Trigger) {
                         target->show();
                         target->requestActivate();
                       }
                     });
    tray_.setContextMenu(&menu_);
    tray_.show();
  }

 private:
  QMenu menu_;
  QSystemTrayIcon tray_;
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

void RegisterTrayPlugin(engine::PluginRegistrar* registrar) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  registrar->AddPlugin(std::make_unique<TrayPlugin>(registrar->view()));
}

}  // namespace tavrix::host
