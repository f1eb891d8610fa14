// Makes the screens' view models on the parts of an AppContext: the
// app-wide ones at start (the shell, the three tabs, the line picker) and a
// sign-in or payment page's own when the navigator opens it. Each view model
// takes references to the services it uses; its typed events (toasts,
// finished, a page asked for) are wired here to the toasts and the
// navigator.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>

#include "app/app_context.h"
#include "core/desktop_integration.h"
#include "screens/screen_models.h"
#include "screens/shell/account_calls.h"

namespace tavrix::client {

class AccountFormViewModel;

class ScreenFactory {
 public:
  struct Hooks {
    // After the session's start-up (the desktop side's connect on start).
    std::function<QCoro::Task<>()> sessionReady;
    // Closes the window and quits.
    std::function<void()> quit;
  };

  // `models` receives the app-wide view models, which it owns; `desktop`
  // serves the settings tab's desktop rows (none: they read off and do
  // nothing).
  ScreenFactory(AppContext& context, ScreenModels& models, DesktopIntegration* desktop,
                Hooks hooks);
  ScreenFactory(const ScreenFactory&) = delete;
  ScreenFactory& operator=(const ScreenFactory&) = delete;

  // The view model of a screen opened without one; null for a screen whose
  // view model another view model makes.
  QObject* make(Screen screen);

 private:
  void makeShell();
  void makeHome();
  void makeLines();
  void makePurchase();
  void makeSettings();
  // Wires what every sign-in page asks for.
  QObject* wireAccountForm(AccountFormViewModel* vm);
  QCoro::Task<bool> openInBrowser(QUrl url);

  AppContext& context_;
  ScreenModels& models_;
  DesktopIntegration* desktop_;
  Hooks hooks_;
  std::unique_ptr<AccountCalls> accountCalls_;
};

}  // namespace tavrix::client
