/*
 * Owns the screens' view models and the factory that builds them, and shows the QML shell in the
 * host's view with the models passed as its initial property. The factory gets two hooks: one
 * awaits the desktop services' session readiness, and the other closes the view and quits the app.
 * A test inspector, when the environment asks for one, reads state and steps back through
 * inspectorState and inspectorBack.
 */
#include "app/app_screens.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <stdexcept>

#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "desktop/desktop_services.h"
#include "screens/components/app_font.h"
#include "screens/components/assets.h"
#include "screens/inspector/test_inspector.h"
#include "screens/screens_module.h"

namespace tavrix::client {

AppScreens::AppScreens(AppContext& context, DesktopIntegration* desktop)
    : context_(context),
      factory_(context, models_, desktop,
               {[this]() -> QCoro::Task<> {
                  // desktopServices_ is read when the hook runs, not when it is built, so a later
                  // setDesktopServices still counts. Without desktop services the hook finishes at
                  // once.
                  if (desktopServices_) co_await desktopServices_->sessionReady();
                },
                [this] {
                  // The view is closed before quitting, and only if show() has run.
                  if (view_) view_->close();
                  QCoreApplication::quit();
                }}) {}

AppScreens::~AppScreens() {
  // The provider is cleared so the inspector cannot call back into this object after it is
  // destroyed.
  if (inspector_) inspector_->setStateProvider(nullptr);
}

void AppScreens::setDesktopServices(DesktopServices* desktop) {
  desktopServices_ = desktop;
  if (!desktop) return;
  // The QPointer lets a connect action that arrives after the home model is destroyed do nothing.
  QPointer<HomeViewModel> home(models_.home);
  desktop->setConnectAction([home] {
    if (home) home->connectRequested();
  });
}

void AppScreens::show(QQuickView& view) {
  view_ = &view;
  // The screens are Chinese text with some Latin: one face that covers both
  // spares the per-script fallback search and a second font file.
  installAppFont();
  registerScreensModule(*view.engine());
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  // The models are set before setSource, so the root object already has them when it is created.
  view.setInitialProperties({{QStringLiteral("models"), QVariant::fromValue(&models_)}});
  view.setSource(QUrl(QStringLiteral("qrc:/Tavrix/Screens/shell/StartupGate.qml")));
  // Any status other than Ready throws, with every QML error joined one per line; the app entry
  // catches this and returns 1.
  if (view.status() != QQuickView::Ready) {
    QStringList errors;
    for (const QQmlError& error : view.errors()) errors.append(error.toString());
    throw std::runtime_error(
        QStringLiteral("The screens did not load: %1").arg(errors.join(u'\n')).toStdString());
  }
  // The inspector is null unless the environment asks for one.
  inspector_ = TestInspector::fromEnvironment(view);
  if (inspector_) inspector_->setStateProvider(this);
}

QJsonObject AppScreens::inspectorState() const {
  const ToastController& toasts = *models_.toasts;
  // toast is null when no toast is showing, and tray and desktop are null without desktop
  // services.
  return {
      {QStringLiteral("vpnStatus"), statusName(context_.vpn().status())},
      {QStringLiteral("tab"), models_.shell->tab()},
      {QStringLiteral("pages"), QJsonArray::fromStringList(models_.nav->pages())},
      {QStringLiteral("toast"), toasts.showing() ? QJsonValue(toasts.text()) : QJsonValue()},
      {QStringLiteral("tray"),
       desktopServices_ ? QJsonValue(desktopServices_->tray().trayState()) : QJsonValue()},
      {QStringLiteral("desktop"),
       desktopServices_
           ? QJsonValue(QJsonObject{
                 {QStringLiteral("autostart"), desktopServices_->integration().autostartEnabled()},
                 {QStringLiteral("autoConnect"),
                  desktopServices_->integration().autoConnectEnabled()}})
           : QJsonValue()},
  };
}

// Returns whatever the navigation model's back() reports.
bool AppScreens::inspectorBack() { return models_.nav->back(); }

}  // namespace tavrix::client
