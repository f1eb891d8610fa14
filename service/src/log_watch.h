// Sleeps between two looks at an engine log, waking early when the log is
// written or the engine exits, so a start answers within milliseconds of the
// engine's marker while the fixed tick still bounds every wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "tavrix/status.h"

namespace tavrix::service {

class LogWatch {
 public:
  // Watches the folder of `logPath` for writes to that file (it may not exist
  // yet) and, when `pid` is not 0, that process's exit. Falls back to plain
  // sleeping when the kernel offers neither.
  LogWatch(const std::string& logPath, pid_t pid);

  // Returns after `timeout`, or earlier when the log changed or the process
  // exited since the previous call.
  void Wait(std::chrono::milliseconds timeout);

 private:
  bool DrainEvents();  // true when an event named our file

  std::string name_;
  platform::UniqueFd inotify_;
  platform::UniqueFd pidfd_;
};

// What one engine's start looks like in its log.
struct EngineLogMarkers {
  std::string logPath;
  std::vector<std::string> success;
  std::vector<std::string> failure;
  // Lines holding one of these never count as failures (an engine's notes
  // about options it skips and carries on without).
  std::vector<std::string> notFailures;
  std::string timeoutText;  // e.g. "Timed out waiting for OpenVPN to connect."
  std::string exitText;     // e.g. "OpenVPN exited before connecting."
};

// The runners' wait: until the start bound has passed (failure: timeoutText,
// LF, the last 4 KiB of the log), the engine has gone (exitText, LF, the last
// 4 KiB), the last 64 KiB of the log hold a success marker (success) or a
// failure marker (failure: that whole tail). Looks again on every log write
// and at least every poll interval.
Status WaitForEngineLog(const EngineLogMarkers& markers, pid_t enginePid);

}  // namespace tavrix::service
