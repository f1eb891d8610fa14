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
    : context_(context), desktop_(desktop) {
  // The support chat page is copied from where the build laid out the assets.
  context_.rewards().setAssetsDir(Assets::directory());
  models_.toasts = new ToastController(&models_);
  models_.nav = new Navigator(&models_);
  models_.session = &context_.session();
  buildShell();
  buildHome();
  buildLines();
  buildSettings();
}

AppScreens::~AppScreens() {
  if (inspector_) inspector_->setStateProvider(nullptr);
}

void AppScreens::buildShell() {
  ShellViewModel::Actions actions;
  Preferences& prefs = context_.preferences();
  SessionController& session = context_.session();
  actions.agreementAccepted = [&prefs] { return prefs.isAgreement(); };
  actions.storeAgreement = [&prefs] { return prefs.setAgreementAccepted(); };
  actions.startSession = [this, &session] {
    // Once the session is ready, the connect on start-up may follow.
    spawnDetached([](SessionController& s, AppScreens* self) -> QCoro::Task<> {
      co_await s.initialize();
      if (self->desktopServices_) co_await self->desktopServices_->sessionReady();
    }(session, this));
  };
  actions.refreshProfile = [&session]() -> void {
    // Failures are ignored: the page keeps the last known profile.
    [](SessionController& s) -> QCoro::Task<> {
      try {
        co_await s.refreshProfile();
      } catch (const std::exception& error) {
        AppLogger::warn(QStringLiteral("Profile refresh failed: %1").arg(error.what()));
      }
    }(session);
  };
  actions.openUrl = [this](QUrl url) { return openInBrowser(std::move(url)); };
  actions.quit = [this] {
    if (view_) view_->close();
    QCoreApplication::quit();
  };
  QString base = webBaseUrlSetting();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  actions.webBaseUrl = base;
  models_.shell = new ShellViewModel(std::move(actions), &models_);
}

void AppScreens::buildHome() {
  SessionController& session = context_.session();
  VpnController& vpn = context_.vpn();
  NodeCatalog& catalog = context_.catalog();
  LineSwitcher& switcher = context_.lineSwitcher();
  ShellViewModel* shell = models_.shell;
  RewardsService& rewards = context_.rewards();
  HomeViewModel::Inputs inputs{
      [&vpn] { return vpn.state(); },
      [&session] { return session.profile(); },
      [&catalog] { return catalog.selected(); },
      [&session] { return session.notice(); },
  };
  HomeViewModel::Actions actions{
      [&vpn] { return vpn.toggleConnection(); },
      [&switcher] { return switcher.switchToRecommendedLine(); },
      [&rewards] { return rewards.openSupportChat(); },
      [shell] { shell->selectTab(ShellViewModel::Purchase); },
      [shell] { shell->selectTab(ShellViewModel::Settings); },
      [shell] { shell->selectTab(ShellViewModel::Home); },
  };
  auto* home = new HomeViewModel(std::move(inputs), std::move(actions), *models_.toasts, &models_);
  QObject::connect(&session, &SessionController::changed, home, &HomeViewModel::refresh);
  QObject::connect(&catalog, &NodeCatalog::changed, home, &HomeViewModel::refresh);
  QObject::connect(&vpn, &VpnController::stateChanged, home, &HomeViewModel::vpnChanged);
  models_.home = home;
}

void AppScreens::buildLines() {
  VpnController& vpn = context_.vpn();
  NodeCatalog& catalog = context_.catalog();
  LinesViewModel::Inputs inputs{
      [&catalog] { return catalog.groups(); },
      [&catalog] { return catalog.nodes(); },
      [&catalog] { return catalog.selected(); },
      [&vpn] { return vpn.isBusy(); },
      [&catalog](const Node& node) { return catalog.missingEngine(node); },
  };
  ToastController* toasts = models_.toasts;
  LinesViewModel::Actions actions{
      [&catalog](Node node) -> QCoro::Task<bool> { co_return catalog.selectNode(node); },
      [&catalog] { return catalog.reloadNodes(); },
      [toasts](const QString& text) { toasts->show(text); },
  };
  auto* lines = new LinesViewModel(std::move(inputs), std::move(actions), *models_.nav, &models_);
  QObject::connect(&context_.session(), &SessionController::changed, lines,
                   &LinesViewModel::refresh);
  QObject::connect(&catalog, &NodeCatalog::changed, lines, &LinesViewModel::refresh);
  QObject::connect(&vpn, &VpnController::stateChanged, lines, &LinesViewModel::refresh);
  QObject::connect(&context_.lineSwitcher(), &LineSwitcher::changed, lines,
                   &LinesViewModel::refresh);
  models_.lines = lines;
}

void AppScreens::buildSettings() {
  accountCalls_ = std::make_unique<ApiAccountCalls>(context_.account(), context_.commerce());
  models_.pageRequests = new PageRequests(&models_);
  const AccountPages pages{context_.session(),
                           context_.rewards(),
                           *accountCalls_,
                           context_.preferences(),
                           *models_.toasts,
                           *models_.pageRequests,
                           {},
                           desktop_,
                           context_.apiBaseUrl(),
                           {}};
  models_.settings = new SettingsViewModel(pages, &models_);
  models_.invites = new InviteCentreOpener(pages, &models_);
}

void AppScreens::setDesktopServices(DesktopServices* desktop) {
  desktopServices_ = desktop;
  if (!desktop) return;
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
  view.setInitialProperties({{QStringLiteral("models"), QVariant::fromValue(&models_)}});
  view.setSource(QUrl(QStringLiteral("qrc:/Tavrix/Screens/shell/StartupGate.qml")));
  if (view.status() != QQuickView::Ready) {
    QStringList errors;
    for (const QQmlError& error : view.errors()) errors.append(error.toString());
    throw std::runtime_error(
        QStringLiteral("The screens did not load: %1").arg(errors.join(u'\n')).toStdString());
  }
  inspector_ = TestInspector::fromEnvironment(view);
  if (inspector_) inspector_->setStateProvider(this);
}

QJsonObject AppScreens::inspectorState() const {
  const ToastController& toasts = *models_.toasts;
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

bool AppScreens::inspectorBack() { return models_.nav->back(); }

QCoro::Task<bool> AppScreens::openInBrowser(QUrl url) {
  // The agreement and policy pages are the vendor's web pages: http(s) only.
  co_return co_await launchWebUrl(context_.urlLauncher(), url);
}

}  // namespace tavrix::client
