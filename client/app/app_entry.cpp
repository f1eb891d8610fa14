// The single exported entry of data/app.so. The host's engine layer calls it
// on the UI thread with its engine handle and the entry arguments, while the
// window is still hidden.
#include <QCoreApplication>

#include "app/app_context.h"
#include "core/app_logger.h"
#include "core/app_paths.h"

#ifdef TAVRIX_APP_WITH_ENGINE
#include "core/channel_secret_store.h"
#include "desktop/desktop_services.h"
#include "engine/engine.h"
#endif

extern "C" __attribute__((visibility("default"))) int TavrixAppEntry(void* handle, int argc,
                                                                     char** argv) {
  (void)argc;
  (void)argv;
  using namespace tavrix::client;
  installUncaughtErrorHooks();
  AppContext::Options options;
#ifdef TAVRIX_APP_WITH_ENGINE
  if (auto* engine = tavrix::engine::EngineFromHandle(handle)) {
    AppPaths::setProductNames(engine->project().companyName, engine->project().productName);
    options.secretStore = std::make_shared<ChannelSecretStore>(engine->appMessenger());
  }
#else
  (void)handle;
#endif
  // Building the context fixes the base URL before anything talks to the API.
  // It lives for the rest of the run and ends with the event loop, while the
  // engine and its messenger still exist.
  auto* context = new AppContext(std::move(options));
#ifdef TAVRIX_APP_WITH_ENGINE
  DesktopServices* desktop = nullptr;
  if (auto* engine = tavrix::engine::EngineFromHandle(handle)) {
    desktop = new DesktopServices(*context, engine->appMessenger());
  }
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   [context, desktop] {
                     delete desktop;
                     delete context;
                   });
#else
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   [context] { delete context; });
#endif
  return 0;
}
