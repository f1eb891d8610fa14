// Processes: posix_spawn in a new session (the child outlives us, as engines
// must), a pidfd as the process handle, waitpid for the exit status of our
// own children, SIGTERM then SIGKILL for termination.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "tavrix/status.h"

namespace tavrix::platform {

struct SpawnOptions {
  std::string executable;              // absolute path; run as argv[0]
  std::vector<std::string> arguments;  // without argv[0]
  std::string workingDirectory;        // empty: inherit
  std::string stdoutPath;              // empty: /dev/null
  std::string stderrPath;              // empty: /dev/null; same path as stdout shares the file
  bool appendOutput = false;           // append instead of truncating the output files
  std::vector<std::string> extraEnvironment;  // NAME=value entries set on top of ours
};

// A process we started, or an existing one we opened by pid.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(pid_t pid, UniqueFd pidfd, bool isChild)
      : pid_(pid), pidfd_(std::move(pidfd)), isChild_(isChild) {}

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  // True while the process has not exited. Reaps our own children.
  bool IsRunning();
  // Waits up to `timeout` for the process to exit; true when it has.
  bool WaitForExit(std::chrono::milliseconds timeout);
  // Sends one signal (through the pidfd when there is one, so a reused pid
  // is never hit); false with errno set when it could not be sent.
  bool Signal(int sig);
  // SIGTERM, then SIGKILL when it is still alive after `grace`; returns true
  // when the process is gone within `timeout` in all.
  bool Terminate(std::chrono::milliseconds grace, std::chrono::milliseconds timeout);
  // Exit code when it exited normally, -1 otherwise (or when unknown).
  int exitCode() const { return exitCode_; }

 private:
  pid_t pid_ = 0;
  UniqueFd pidfd_;
  bool isChild_ = false;
  std::mutex mutex_;  // IsRunning may be called from two threads
  bool exited_ = false;
  int exitCode_ = -1;
};

Result<std::unique_ptr<ProcessHandle>> SpawnProcess(const SpawnOptions& options);
// Opens an existing process by pid (not necessarily our child).
Result<std::unique_ptr<ProcessHandle>> OpenProcess(pid_t pid);
// The resolved executable of a running process ("" when unreadable).
std::string ProcessExecutable(pid_t pid);
// When the process started, in clock ticks after boot (field 22 of
// /proc/<pid>/stat): with the pid it names one process for the machine's uptime.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);
// Whether `match` holds for the command name or the executable's basename of
// some running process; stops at the first.
bool AnyRunningProcess(const std::function<bool(std::string_view)>& match);
// Full path of the running program ("" when it cannot be read).
std::string ExecutablePath();
// The folder of the running program ("" when its path cannot be read).
std::string ExecutableDirectory();

}  // namespace tavrix::platform
