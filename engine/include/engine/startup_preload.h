// Start-up work that needs neither the UI thread nor the application object,
// done on a second thread while the host builds its QApplication: loading
// the app library (its own relocations and dependencies) and reading the
// system's font configuration. Both lie on the way to the first frame.
//
// The engine's later dlopen of the same library only takes a reference.
// Wait() (or the destructor) returns once the work is done; call it before
// the view controller runs the app. Failures are left for the engine to
// find and report when it loads the library itself.
#pragma once

#include <filesystem>
#include <thread>

namespace tavrix::engine {

class StartupPreload {
 public:
  explicit StartupPreload(std::filesystem::path appLibrary);
  ~StartupPreload();
  StartupPreload(const StartupPreload&) = delete;
  StartupPreload& operator=(const StartupPreload&) = delete;

  void Wait();

 private:
  std::thread worker_;
};

}  // namespace tavrix::engine
