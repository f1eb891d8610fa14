// The single exported entry of data/app.so. The host's engine layer calls it
// with its engine handle and the entry arguments once the window exists.
#include "core/app_logger.h"

extern "C" __attribute__((visibility("default"))) int TavrixAppEntry(void* engine, int argc, char** argv) {
  (void)engine;
  (void)argc;
  (void)argv;
  tavrix::client::installUncaughtErrorHooks();
  return 0;
}
