// Processes on Windows: CreateProcess without inherited handles and without a
// window, every engine inside one job object that ends it with the service, a
// process handle for "still active", waits and termination.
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

#include "tavrix/status.h"

namespace tavrix::platform {

// A local user as the service's callers are told apart: 0 for LocalSystem
// and administrators, else the id platform/users.h hands the token's user SID.
using UserId = unsigned int;

// A program's file name ("openvpn" here, "openvpn.exe" on Windows) and the
// file name of a loadable module ("legacy.so" / "legacy.dll").
inline constexpr char kExecutableSuffix[] = ".exe";
// The separator JoinPath inserts between a folder and a name.
inline constexpr char kPathSeparator = '\\';
inline constexpr char kModuleSuffix[] = ".dll";
// Where the system's own package of an engine ("openvpn", "sing-box") puts
// its executable, in the order the service looks.
std::vector<std::string> SystemEnginePaths(std::string_view engine);

struct SpawnOptions {
  std::string executable;                     // full path; the first word of the command line
  std::vector<std::string> arguments;         // without the executable
  std::string workingDirectory;               // empty: inherit
  std::string stdoutPath;                     // empty: no output (NUL)
  std::string stderrPath;                     // empty: NUL; same path as stdout shares the file
  bool appendOutput = false;                  // append instead of truncating the output files
  std::vector<std::string> extraEnvironment;  // NAME=value entries set on top of ours
  // Outside the job object: the process keeps running after we exit (the
  // portable service the host starts).
  bool outliveUs = false;
};

// A process we started, or an existing one we opened by id. Owns its handle.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(pid_t pid, void* handle) : pid_(pid), handle_(handle) {}
  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  pid_t pid() const { return pid_; }
  bool valid() const { return handle_ != nullptr; }
  // True while the exit code query answers STILL_ACTIVE.
  bool IsRunning();
  // Waits up to `timeout` for the process to exit; true when it has.
  bool WaitForExit(std::chrono::milliseconds timeout);
  // Windows has no signals: always false.
  bool Signal(int sig);
  // TerminateProcess with exit code 0 (`grace` has no meaning here), then a
  // wait of up to `timeout`; true when the process is gone.
  bool Terminate(std::chrono::milliseconds grace, std::chrono::milliseconds timeout);
  // Exit code once it exited, -1 otherwise.
  int exitCode() const { return exitCode_; }

 private:
  pid_t pid_ = 0;
  void* handle_ = nullptr;
  std::mutex mutex_;
  bool exited_ = false;
  int exitCode_ = -1;
};

// The command line of an executable and its arguments, each quoted the way
// CommandLineToArgvW reads it back.
std::string BuildCommandLine(const std::string& executable,
                             const std::vector<std::string>& arguments);

Result<std::unique_ptr<ProcessHandle>> SpawnProcess(const SpawnOptions& options);
Result<std::unique_ptr<ProcessHandle>> OpenProcess(pid_t pid);
// The executable's full path of a running process ("" when unreadable).
std::string ProcessExecutable(pid_t pid);
// When the process was created (100 ns units since 1601): with the id it
// names one process.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);
// Whether `match` holds for the executable name of some running process.
bool AnyRunningProcess(const std::function<bool(std::string_view)>& match);
// Whether a process whose token user is the id's SID runs (platform/users.h);
// always for 0, never for an id no SID has, true when no token can be read.
bool UserHasProcesses(UserId uid);
// Full path of the running program ("" when it cannot be read).
std::string ExecutablePath();
// The folder of the running program ("" when its path cannot be read).
std::string ExecutableDirectory();

}  // namespace tavrix::platform
