// The screens' side of the composition root: has the screen factory make the
// view models on the parts of an AppContext, puts the QML shell into the
// host's view, and,
// when TAVRIX_INSPECTOR asks for it, the test inspector with this object
// answering its "state" and "back".
#pragma once

#include <QJsonObject>
#include <QUrl>
#include <memory>

#include "app/app_context.h"
#include "app/screen_factory.h"
#include "core/desktop_integration.h"
#include "screens/inspector/inspector_state.h"
#include "screens/screen_models.h"

class QQuickView;

namespace tavrix::client {

class DesktopServices;
class TestInspector;

class AppScreens : public InspectorStateProvider {
 public:
  // Links open through the context's URL launcher; `desktop` serves the
  // settings tab's desktop rows (none: they read off and do nothing).
  explicit AppScreens(AppContext& context, DesktopIntegration* desktop = nullptr);
  ~AppScreens() override;
  AppScreens(const AppScreens&) = delete;
  AppScreens& operator=(const AppScreens&) = delete;

  // Loads the shell into `view` (with the inspector when asked for); throws
  // std::runtime_error when the QML does not load.
  void show(QQuickView& view);

  ScreenModels& models() { return models_; }
  // The tray, autostart and auto-connect side: the session's start is
  // followed by its connect on start-up, and the inspector reports the tray.
  // Its tray and start-up connects run the home screen's connect action.
  void setDesktopServices(DesktopServices* desktop);

  QJsonObject inspectorState() const override;
  bool inspectorBack() override;

 private:
  AppContext& context_;
  ScreenModels models_;
  ScreenFactory factory_;
  QQuickView* view_ = nullptr;
  std::unique_ptr<TestInspector> inspector_;
  DesktopServices* desktopServices_ = nullptr;
};

}  // namespace tavrix::client
