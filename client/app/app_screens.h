// The screens' side of the composition root: builds the view models on the
// parts of an AppContext, puts the QML shell into the host's view, and,
// when TAVRIX_INSPECTOR asks for it, the test inspector with this object
// answering its "state" and "back".
#pragma once

#include <QJsonObject>
#include <QUrl>
#include <memory>

#include "app/app_context.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "screens/inspector/inspector_state.h"
#include "screens/shell/screen_models.h"

class QQuickView;

namespace tavrix::client {

class DesktopServices;
class TestInspector;

class AppScreens : public InspectorStateProvider {
 public:
  // `messenger` reaches the host's URL launcher and web view.
  AppScreens(AppContext& context, engine::MessengerHandle messenger);
  ~AppScreens() override;
  AppScreens(const AppScreens&) = delete;
  AppScreens& operator=(const AppScreens&) = delete;

  // Loads the shell into `view` (with the inspector when asked for); throws
  // std::runtime_error when the QML does not load.
  void show(QQuickView& view);

  ScreenModels& models() { return models_; }
  // The tray, autostart and auto-connect side: the session's start is
  // followed by its connect on start-up, and the inspector reports the tray.
  void setDesktopServices(DesktopServices* desktop) { desktop_ = desktop; }

  QJsonObject inspectorState() const override;
  bool inspectorBack() override;

 private:
  void buildShell();
  void buildHome();
  void buildLines();
  QCoro::Task<bool> openInBrowser(QUrl url);
  QCoro::Task<bool> openSupportChat();

  AppContext& context_;
  engine::MethodChannel urlLauncher_;
  engine::MethodChannel webView_;
  ScreenModels models_;
  QQuickView* view_ = nullptr;
  std::unique_ptr<TestInspector> inspector_;
  DesktopServices* desktop_ = nullptr;
};

}  // namespace tavrix::client
