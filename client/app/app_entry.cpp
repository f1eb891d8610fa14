// The single exported entry of data/app.so. The host's engine layer calls it
// on the UI thread with its engine handle and the entry arguments, while the
// window is still hidden.
#include <QCoreApplication>
#include <QQuickView>
#include <exception>

#include "app/app_context.h"
#include "core/app_logger.h"
#include "core/app_paths.h"

#ifdef TAVRIX_APP_WITH_ENGINE
#include "app/app_screens.h"
#include "core/uncaught_errors.h"
#include "desktop/desktop_services.h"
#include "engine/engine.h"
#include "host_link/channel_secret_store.h"
#include "screens/components/assets.h"
#endif

namespace {

// The context and the screens on it live for the rest of the run and end
// with the event loop, while the engine and its messenger still exist.
struct App {
  std::unique_ptr<tavrix::client::AppContext> context;
#ifdef TAVRIX_APP_WITH_ENGINE
  std::unique_ptr<tavrix::client::DesktopServices> desktop;
  std::unique_ptr<tavrix::client::AppScreens> screens;
#endif
  ~App() {
#ifdef TAVRIX_APP_WITH_ENGINE
    screens.reset();
    desktop.reset();
#endif
    context.reset();
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int TavrixAppEntry(void* handle, int argc,
                                                                     char** argv) {
  (void)argc;
  (void)argv;
  using namespace tavrix::client;
  installUncaughtErrorHooks();
  AppContext::Options options;
  auto* app = new App;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   [app] { delete app; });
#ifdef TAVRIX_APP_WITH_ENGINE
  auto* engine = tavrix::engine::EngineFromHandle(handle);
  if (engine) {
    AppPaths::setProductNames(engine->project().companyName, engine->project().productName);
    Assets::setDirectory(QString::fromStdString(engine->project().assetsDirectory().string()));
    options.secretStore = std::make_shared<ChannelSecretStore>(engine->appMessenger());
    options.messenger = engine->appMessenger();
  }
#else
  (void)handle;
#endif
  // Building the context fixes the base URL before anything talks to the API.
  app->context = std::make_unique<AppContext>(std::move(options));
#ifdef TAVRIX_APP_WITH_ENGINE
  if (engine) {
    AppContext& context = *app->context;
    app->desktop = std::make_unique<DesktopServices>(
        DesktopServices::Services{context.preferences(), context.vpn(), context.catalog(),
                                  context.sleepResume()},
        engine->appMessenger());
  }
  if (engine && engine->view()) {
    try {
      DesktopIntegration* desktop = app->desktop ? &app->desktop->integration() : nullptr;
      app->screens = std::make_unique<AppScreens>(*app->context, desktop);
      app->screens->setDesktopServices(app->desktop.get());
      app->screens->show(*engine->view());
    } catch (const std::exception& error) {
      AppLogger::error(QStringLiteral("Screens not shown: %1").arg(error.what()));
      return 1;
    }
  }
#endif
  return 0;
}
