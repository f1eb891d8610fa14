// The single exported entry of data/app.so. The host's engine layer calls it
// on the UI thread with its engine handle and the entry arguments, while the
// window is still hidden.
#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/secret_store.h"

#ifdef TAVRIX_APP_WITH_ENGINE
#include "core/channel_secret_store.h"
#include "engine/engine.h"
#endif

extern "C" __attribute__((visibility("default"))) int TavrixAppEntry(void* handle, int argc, char** argv) {
  (void)argc;
  (void)argv;
  using namespace tavrix::client;
  installUncaughtErrorHooks();
#ifdef TAVRIX_APP_WITH_ENGINE
  if (auto* engine = tavrix::engine::EngineFromHandle(handle)) {
    AppPaths::setProductNames(engine->project().companyName, engine->project().productName);
    tavrix::engine::MessengerHandle messenger = engine->appMessenger();
    setSecretStoreFactory([messenger](const QString&) { return std::make_shared<ChannelSecretStore>(messenger); });
  }
#else
  (void)handle;
#endif
  // The base URL is fixed before anything else talks to the API.
  auto resolved = ApiLineResolver::resolve();
  (void)resolved;
  return 0;
}
