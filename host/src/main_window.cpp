/*
 * Builds the app's top-level window on a view controller. Create drops any earlier instance, sizes
 * and titles the view, registers the plug-ins and VPN bridge, and shows the view after the
 * engine's next frame. An application-wide event filter reloads the engine's fonts on font
 * changes. Destroy, also run by the destructor, removes the filter and releases bridge then
 * controller.
 */
#include "main_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickView>

#include "plugins.h"
#include "tray.h"
#include "secure_storage.h"
#include "vpn_channel_bridge.h"

namespace tavrix::host {

MainWindow::MainWindow(engine::EngineProject project) : project_(std::move(project)) {}

MainWindow::~MainWindow() { Destroy(); }

Status MainWindow::Create(const QString& title, QPoint origin, QSize size) {
  // Calling Create again first drops the earlier bridge, controller and filter, so only one filter
  // is ever installed.
  Destroy();
  auto controller = engine::ViewController::Create(size.width(), size.height(), project_);
  if (!controller.ok()) return Status::Fail(controller.error());
  controller_ = std::move(controller.value());
  engine::Engine* engine = controller_->engine();
  QQuickView* view = controller_->view();
  if (engine == nullptr || view == nullptr) {
    controller_.reset();
    return Status::Fail("The view controller has no engine or no view");
  }
  view->setTitle(title);
  view->setGeometry(QRect(origin, size));

  RegisterWebViewPlugin(engine->GetRegistrarForPlugin(kWebViewPluginName));
  SecureStoragePlugin::RegisterWithRegistrar(
      engine->GetRegistrarForPlugin(kSecureStoragePluginName));
  RegisterTrayPlugin(engine->GetRegistrarForPlugin(kTrayPluginName));
  RegisterUrlLauncherPlugin(engine->GetRegistrarForPlugin(kUrlLauncherPluginName));

  vpnChannel_ = InstallVpnChannelBridge(engine->messenger());

  QCoreApplication::instance()->installEventFilter(this);
  // The callback may run after the view is gone; the QPointer then reads null and nothing is
  // shown.
  QPointer<QQuickView> target(view);
  engine->SetNextFrameCallback([target] {
    if (!target) return;
    target->show();
    target->requestActivate();
  });
  engine->ForceRedraw();
  return Status::Ok();
}

QQuickView* MainWindow::window() const { return controller_ ? controller_->view() : nullptr; }

engine::Engine* MainWindow::engine() const { return controller_ ? controller_->engine() : nullptr; }

void MainWindow::Close() {
  if (QQuickView* view = window()) view->close();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ApplicationFontChange && controller_) {
    controller_->engine()->ReloadSystemFonts();
  }
  return QObject::eventFilter(watched, event);
}

void MainWindow::Destroy() {
  // Guarded because this may run after the application object has been destroyed.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  // The channel goes first, then the controller, which shuts the engine down:
  // answers still on their way from worker threads are dropped from then on.
  vpnChannel_.reset();
  controller_.reset();
}

}  // namespace tavrix::host
