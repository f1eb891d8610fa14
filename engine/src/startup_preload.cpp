#include "engine/startup_preload.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <system_error>
#include <utility>

namespace tavrix::engine {

StartupPreload::StartupPreload(std::filesystem::path appLibrary) {
  try {
    worker_ = std::thread([library = std::move(appLibrary)] {
      // Fontconfig sets its configuration up atomically: a concurrent first
      // use elsewhere would only repeat the work.
      FcInit();
      // Kept loaded for good, as the engine keeps it: Qt holds the library's
      // meta-objects and QML types for the life of the process.
      std::error_code error;
      if (std::filesystem::is_regular_file(library, error)) {
        ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the engine does the same work when it needs it.
  }
}

StartupPreload::~StartupPreload() { Wait(); }

void StartupPreload::Wait() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace tavrix::engine
