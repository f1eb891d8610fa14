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
#include <unordered_map>
#include <vector>

#include "platform/fd.h"
#include "tavrix/status.h"

namespace tavrix::platform {

// A local user, as the service's callers are told apart.
using UserId = uid_t;

// A program's file name ("openvpn" here, "openvpn.exe" on Windows) and the
// file name of a loadable module ("legacy.so" / "legacy.dll").
inline constexpr char kExecutableSuffix[] = "";
// The separator JoinPath inserts between a folder and a name.
inline constexpr char kPathSeparator = '/';
inline constexpr char kModuleSuffix[] = ".so";
// Where the system's own package of an engine ("openvpn", "sing-box") puts
// its executable, in the order the service looks.
std::vector<std::string> SystemEnginePaths(std::string_view engine);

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

// The same look, asked again and again (once a second for the life of a
// window): what a look learnt of a process that did not match is kept while
// its command name stays the same (an exec changes it), so a later look
// reads one small file per process and no executable link, and nothing of a
// kernel thread.
class RunningProcessWatch {
 public:
  explicit RunningProcessWatch(std::function<bool(std::string_view)> match);
  bool Look();

 private:
  struct Seen {
    std::string name;
    unsigned generation = 0;
    bool kernel = false;
  };
  std::function<bool(std::string_view)> match_;
  std::unordered_map<pid_t, Seen> seen_;
  unsigned generation_ = 0;
};
// Whether any process of this user is alive (its session still there); true
// when it cannot be told.
bool UserHasProcesses(UserId uid);
// Full path of the running program ("" when it cannot be read).
std::string ExecutablePath();
// The folder of the running program ("" when its path cannot be read).
std::string ExecutableDirectory();

}  // namespace tavrix::platform
