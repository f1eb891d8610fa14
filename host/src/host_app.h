// Start-up of the desktop host: single instance, the other-client guard, the
// main window and the per-second watch.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "messages.h"

namespace tavrix::host {

struct HostOptions {
  MessagePresenter presenter;                    // empty: DefaultMessagePresenter()
  std::function<bool()> otherClientCheck;        // empty: IsOtherClientRunning
  std::string lockPath;                          // empty: SingleInstanceLock::DefaultPath()
  std::optional<engine::EngineProject> project;  // unset: "data" next to the program
  std::chrono::milliseconds watchPeriod{1000};
};

// The program: returns the exit code (0 normal, 1 failure).
int RunHost(int argc, char** argv, HostOptions options = {});

}  // namespace tavrix::host
