/*
 * Builds every app-wide view model once, in the constructor, and builds each sign-in or payment
 * page's view model later in make(), which the navigator calls back. The view models receive
 * lambdas that capture references to the context's services, so those services must outlive them.
 * View model signals are connected to the shared toast controller, the navigator and the shell's
 * tab selection. Construction order matters: toasts and navigator first, then the shell, whose
 * pointer home and purchase capture, and settings before purchase, which reads its invites.
 */
#include "app/screen_factory.h"

#include <QPointer>
#include <stdexcept>

#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "screens/account/recover_password_view_model.h"
#include "screens/account/register_view_model.h"
#include "screens/account/sign_in_view_model.h"
#include "screens/commerce/payment_confirm_view_model.h"
#include "screens/components/assets.h"
#include "screens/home/home_prompts.h"
#include "screens/rewards/invite_view_model.h"

namespace tavrix::client {

namespace {

// "购买套餐先断开连接": on "关闭VPN" the view model goes on with its
// disconnectConfirmed(), if it is still there.
template <typename ViewModel>
void askDisconnectFirst(Navigation& navigation, ViewModel* asking) {
  // The navigator and the QPointer are coroutine parameters, not captures, so they are copied into
  // the coroutine frame and stay valid after this function returns. The Navigation itself must
  // still outlive the dialog.
  spawnDetached([](Navigation& nav, QPointer<ViewModel> vm) -> QCoro::Task<> {
    const bool yes =
        co_await ask(nav, Screen::DisconnectFirst, new ConfirmRequest({}, {}, {}, false));
    // The QPointer becomes null if the view model is destroyed while the dialog is open, so a late
    // "yes" is dropped instead of calling into a freed object.
    if (yes && vm) vm->disconnectConfirmed();
  }(navigation, QPointer<ViewModel>(asking)));
}

}  // namespace

// `hooks` is moved in and kept for the factory's lifetime, because makeShell copies sessionReady
// and quit out of hooks_.
ScreenFactory::ScreenFactory(AppContext& context, ScreenModels& models, DesktopIntegration* desktop,
                             Hooks hooks)
    : context_(context), models_(models), desktop_(desktop), hooks_(std::move(hooks)) {
  // The support chat page is copied from where the build laid out the assets.
  context_.rewards().setAssetsDir(Assets::directory());
  // Parented to models_, so ScreenModels owns it through Qt's parent-child deletion. Every later
  // make* step takes *models_.toasts, so it must exist first.
  models_.toasts = new ToastController(&models_);
  models_.nav = new ScreenNavigator(&models_);
  // The lambda captures this, so the factory must outlive any navigator use of make().
  models_.nav->setFactory([this](Screen screen) { return make(screen); });
  // The shell must exist before the connect below and before makeHome and makePurchase, which copy
  // models_.shell into their lambdas.
  makeShell();
  // The shell is the context object, so the connection is removed if the shell is destroyed before
  // the navigator.
  QObject::connect(models_.nav, &ScreenNavigator::purchaseTabRequested, models_.shell,
                   [shell = models_.shell] { shell->selectTab(ShellViewModel::Purchase); });
  makeHome();
  makeLines();
  makeSettings();
  // Must run after makeSettings, because it reads models_.settings->invites().
  makePurchase();
}

void ScreenFactory::makeShell() {
  ShellViewModel::Actions actions;
  Preferences& prefs = context_.preferences();
  SessionController& session = context_.session();
  // Both lambdas capture the context's Preferences by reference, so it must outlive the shell view
  // model.
  actions.agreementAccepted = [&prefs] { return prefs.isAgreement(); };
  actions.storeAgreement = [&prefs] { return prefs.setAgreementAccepted(); };
  // hooks_.sessionReady is copied into the coroutine at the moment the action runs. An empty hook
  // means only initialize() runs.
  actions.startSession = [this, &session] {
    // Once the session is ready, the connect on start-up may follow.
    spawnDetached([](SessionController& s, std::function<QCoro::Task<>()> ready) -> QCoro::Task<> {
      co_await s.initialize();
      // If initialize() throws, the ready hook is never reached.
      if (ready) co_await ready();
    }(session, hooks_.sessionReady));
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
  // The view model receives a Task<bool>, the launcher's result for this URL.
  actions.openUrl = [this](QUrl url) { return openInBrowser(std::move(url)); };
  actions.quit = hooks_.quit;
  // Strips every trailing slash, so webBaseUrl never ends in '/'. For example, "base//" becomes
  // "base", and a value made only of slashes becomes empty.
  QString base = webBaseUrlSetting();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  actions.webBaseUrl = base;
  models_.shell = new ShellViewModel(std::move(actions), &models_);
}

void ScreenFactory::makeHome() {
  SessionController& session = context_.session();
  VpnController& vpn = context_.vpn();
  NodeCatalog& catalog = context_.catalog();
  LineSwitcher& switcher = context_.lineSwitcher();
  ShellViewModel* shell = models_.shell;
  RewardsService& rewards = context_.rewards();
  // These are getters called whenever the view model refreshes, not snapshots. They bind to
  // HomeViewModel::Inputs by position.
  HomeViewModel::Inputs inputs{
      [&vpn] { return vpn.state(); },
      [&session] { return session.profile(); },
      [&catalog] { return catalog.selected(); },
      [&session] { return session.notice(); },
  };
  // Aggregate initialisation binds by position. Reordering these lambdas, or the fields of
  // HomeViewModel::Actions, silently swaps which action does what.
  HomeViewModel::Actions actions{
      [&vpn] { return vpn.toggleConnection(); },
      [&switcher] { return switcher.switchToRecommendedLine(); },
      [&rewards] { return rewards.openSupportChat(); },
      [shell] { shell->selectTab(ShellViewModel::Purchase); },
      [shell] { shell->selectTab(ShellViewModel::Settings); },
      [shell] { shell->selectTab(ShellViewModel::Home); },
  };
  auto* home = new HomeViewModel(std::move(inputs), std::move(actions), *models_.toasts, &models_);
  // Session and catalog changes trigger a full refresh, while VPN state changes go to the separate
  // vpnChanged slot. Each connection ends when home is destroyed.
  QObject::connect(&session, &SessionController::changed, home, &HomeViewModel::refresh);
  QObject::connect(&catalog, &NodeCatalog::changed, home, &HomeViewModel::refresh);
  QObject::connect(&vpn, &VpnController::stateChanged, home, &HomeViewModel::vpnChanged);
  openHomePrompts(*home, *models_.nav);
  models_.home = home;
}

void ScreenFactory::makeLines() {
  VpnController& vpn = context_.vpn();
  NodeCatalog& catalog = context_.catalog();
  // missingEngine yields the engine a line needs only when it is not installed, so the picker can
  // mark those lines.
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
  // The line list refreshes on four sources, including the switcher's changed signal, so it
  // follows an automatic switch as it runs.
  QObject::connect(&context_.session(), &SessionController::changed, lines,
                   &LinesViewModel::refresh);
  QObject::connect(&catalog, &NodeCatalog::changed, lines, &LinesViewModel::refresh);
  QObject::connect(&vpn, &VpnController::stateChanged, lines, &LinesViewModel::refresh);
  QObject::connect(&context_.lineSwitcher(), &LineSwitcher::changed, lines,
                   &LinesViewModel::refresh);
  models_.lines = lines;
}

void ScreenFactory::makeSettings() {
  // The factory owns this object and lends it by reference to AccountPages, so the factory must
  // outlive the settings pages that use it.
  accountCalls_ = std::make_unique<ApiAccountCalls>(context_.account(), context_.commerce());
  // AccountPages is filled by position. The two {} entries leave their members value-initialised.
  const AccountPages pages{context_.session(),
                           context_.rewards(),
                           *accountCalls_,
                           context_.preferences(),
                           *models_.toasts,
                           *models_.nav,
                           {},
                           desktop_,
                           context_.apiBaseUrl(),
                           {}};
  models_.settings = new SettingsViewModel(pages, &models_);
}

void ScreenFactory::makePurchase() {
  auto* purchase = new PurchaseViewModel(context_.session(), models_.settings->invites(), &models_);
  ToastController* toasts = models_.toasts;
  ShellViewModel* shell = models_.shell;
  ScreenNavigator* nav = models_.nav;
  QObject::connect(purchase, &PurchaseViewModel::toast, toasts, &ToastController::show);
  QObject::connect(purchase, &PurchaseViewModel::showSettingsTab, shell,
                   [shell] { shell->selectTab(ShellViewModel::Settings); });
  QObject::connect(purchase, &PurchaseViewModel::paymentConfirmRequested, nav,
                   [nav] { nav->open(Screen::PaymentConfirm); });
  // Capturing the raw purchase pointer relies on the connection being removed when purchase, the
  // sender, is destroyed.
  QObject::connect(purchase, &PurchaseViewModel::disconnectFirstRequested, nav,
                   [nav, purchase] { askDisconnectFirst(*nav, purchase); });
  models_.purchase = purchase;
}

// The four sign-in screens share this wiring. A finished form closes the navigator back to its
// root, and a form may ask to open another screen.
QObject* ScreenFactory::wireAccountForm(AccountFormViewModel* vm) {
  ScreenNavigator* nav = models_.nav;
  QObject::connect(vm, &AccountFormViewModel::toast, models_.toasts, &ToastController::show);
  QObject::connect(vm, &AccountFormViewModel::finished, nav, [nav] { nav->closeToRoot(); });
  QObject::connect(vm, &AccountFormViewModel::openRequested, nav,
                   [nav](Screen screen) { nav->open(screen); });
  return vm;
}

QObject* ScreenFactory::make(Screen screen) {
  SessionController& session = context_.session();
  switch (screen) {
    case Screen::SignInChooser:
      // Each of these cases creates a new view model per open. None is parented here, unlike the
      // app-wide ones.
      return wireAccountForm(new AccountFormViewModel(session));
    case Screen::AccountLogin:
      return wireAccountForm(new SignInViewModel(session));
    case Screen::Register:
      return wireAccountForm(new RegisterViewModel(session));
    case Screen::CodeLogin:
      return wireAccountForm(new RecoverPasswordViewModel(session));
    case Screen::PaymentConfirm: {
      auto* vm = new PaymentConfirmViewModel(session);
      QObject::connect(vm, &PaymentConfirmViewModel::toast, models_.toasts, &ToastController::show);
      ScreenNavigator* nav = models_.nav;
      // vm is the sender, so this connection and its captured raw pointer go away together when vm
      // is destroyed.
      QObject::connect(vm, &PaymentConfirmViewModel::disconnectFirstRequested, nav,
                       [nav, vm] { askDisconnectFirst(*nav, vm); });
      return vm;
    }
    default:
      // The other screens' view models are made by the view models that
      // open them, with what the screen shows.
      return nullptr;
  }
}

// url is taken by value so it lives in the coroutine frame across the co_await.
QCoro::Task<bool> ScreenFactory::openInBrowser(QUrl url) {
  // The agreement and policy pages are the vendor's web pages: http(s) only.
  co_return co_await launchWebUrl(context_.urlLauncher(), url);
}

}  // namespace tavrix::client
