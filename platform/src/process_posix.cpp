#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/error_text.h"
#include "platform/process.h"

extern char** environ;

namespace tavrix::platform {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Closes a posix_spawn_file_actions_t / attr on scope exit.
struct SpawnResources {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnResources() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnResources() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

bool ProcessHandle::IsRunning() {
  std::lock_guard lock(mutex_);
  if (exited_ || pid_ <= 0) return false;
  if (isChild_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) {
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    exited_ = true;  // reaped, or no longer ours to wait for
    return false;
  }
  if (pidfd_.valid()) {
    pollfd pfd{pidfd_.get(), POLLIN, 0};
    if (::poll(&pfd, 1, 0) == 0) return true;
    exited_ = true;
    return false;
  }
  if (::kill(pid_, 0) == 0 || errno == EPERM) return true;
  exited_ = true;
  return false;
}

bool ProcessHandle::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!IsRunning()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd_.valid()) {
      pollfd pfd{pidfd_.get(), POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(left.count()));
    } else {
      ::usleep(static_cast<useconds_t>(std::min<long>(left.count(), 20) * 1000));
    }
  }
}

bool ProcessHandle::Signal(int sig) {
  if (pidfd_.valid()) return PidfdSendSignal(pidfd_.get(), sig) == 0;
  return ::kill(pid_, sig) == 0;
}

bool ProcessHandle::Terminate(std::chrono::milliseconds grace, std::chrono::milliseconds timeout) {
  if (!IsRunning()) return true;
  auto send = [this](int sig) { return Signal(sig) || errno == ESRCH; };
  if (!send(SIGTERM)) return false;
  if (grace > timeout) grace = timeout;
  if (WaitForExit(grace)) return true;
  if (!send(SIGKILL)) return false;
  return WaitForExit(timeout - grace);
}

Result<std::unique_ptr<ProcessHandle>> SpawnProcess(const SpawnOptions& options) {
  SpawnResources res;
  // No O_CLOEXEC here: the action may open the file straight onto fd 1/2, and a
  // close-on-exec flag would then drop the child's output at exec.
  const int outFlags =
      O_WRONLY | O_CREAT | O_NOFOLLOW | (options.appendOutput ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_addopen(&res.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string out = options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath;
  posix_spawn_file_actions_addopen(&res.actions, STDOUT_FILENO, out.c_str(), outFlags, 0600);
  if (!options.stderrPath.empty() && options.stderrPath == options.stdoutPath) {
    posix_spawn_file_actions_adddup2(&res.actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    const std::string err = options.stderrPath.empty() ? "/dev/null" : options.stderrPath;
    posix_spawn_file_actions_addopen(&res.actions, STDERR_FILENO, err.c_str(), outFlags, 0600);
  }
  // Nothing of ours beyond standard input, output and error reaches the
  // program, whatever some other thread opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&res.actions, STDERR_FILENO + 1);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&res.actions, options.workingDirectory.c_str());
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&res.attr, &defaults);
  posix_spawnattr_setsigmask(&res.attr, &none);
  posix_spawnattr_setflags(&res.attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.executable.c_str()));
  for (const auto& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Our environment, less the variables the options replace and less systemd's
  // notification socket, which is ours alone to report on.
  auto replaced = [&options](std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('='));
    if (name == "NOTIFY_SOCKET") return true;
    for (const auto& extra : options.extraEnvironment) {
      if (std::string_view(extra).substr(0, extra.find('=')) == name) return true;
    }
    return false;
  };
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!replaced(*e)) envp.push_back(*e);
  }
  for (const auto& e : options.extraEnvironment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, options.executable.c_str(), &res.actions, &res.attr, argv.data(),
                         envp.data());
  if (rc != 0) return Status::Fail(WindowsErrorText(static_cast<unsigned>(rc)));
  UniqueFd pidfd(PidfdOpen(pid));
  if (pidfd.valid()) ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  return std::make_unique<ProcessHandle>(pid, std::move(pidfd), true);
}

Result<std::unique_ptr<ProcessHandle>> OpenProcess(pid_t pid) {
  if (pid <= 0) return Status::Fail("Invalid process id");
  UniqueFd pidfd(PidfdOpen(pid));
  if (!pidfd.valid()) return Status::Fail(WindowsErrorText(static_cast<unsigned>(errno)));
  return std::make_unique<ProcessHandle>(pid, std::move(pidfd), false);
}

std::string ProcessExecutable(pid_t pid) {
  char buffer[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.ends_with(deleted))
    path.resize(path.size() - deleted.size());
  return path;
}

std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (pid <= 0 || !std::getline(file, stat)) return std::nullopt;
  // The command name (field 2) may hold spaces and parentheses: count the
  // fields after its closing parenthesis, which starts field 3.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::size_t pos = close + 1;
  for (int field = 3; field <= 22; ++field) {
    pos = stat.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return std::nullopt;
    const std::size_t end = std::min(stat.find(' ', pos), stat.size());
    if (field == 22) {
      const std::string text = stat.substr(pos, end - pos);
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
      }
      return std::stoull(text);
    }
    pos = end;
  }
  return std::nullopt;
}

namespace {

// The command name of /proc/<pid>/ (`dir` holds "/proc/<pid>/"); empty when
// the process is gone.
std::string_view ReadCommandName(char* dir, int prefix, char (&comm)[64]) {
  std::memcpy(dir + prefix, "comm", 5);
  ssize_t length = 0;
  if (const int fd = ::open(dir, O_RDONLY | O_CLOEXEC); fd >= 0) {
    length = ::read(fd, comm, sizeof comm);
    ::close(fd);
  }
  std::string_view name(comm, length > 0 ? static_cast<std::size_t>(length) : 0);
  if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  return name;
}

// The basename of the executable of /proc/<pid>/; empty when it cannot be
// read (a kernel thread, another user's process).
std::string_view ReadExecutableName(char* dir, int prefix, char (&target)[PATH_MAX]) {
  std::memcpy(dir + prefix, "exe", 4);
  const ssize_t got = ::readlink(dir, target, sizeof target);
  if (got <= 0) return {};
  std::string_view exe(target, static_cast<std::size_t>(got));
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.remove_suffix(kDeleted.size());
  if (const auto slash = exe.rfind('/'); slash != std::string_view::npos)
    exe.remove_prefix(slash + 1);
  return exe;
}

// Calls `visit(pid, dir, prefix)` for each process under /proc until it
// returns true; whether one did.
template <typename Visit>
bool ForEachProcess(Visit&& visit) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    const char* n = entry->d_name;
    if (*n < '0' || *n > '9') continue;
    char dir[64];
    const int prefix = std::snprintf(dir, sizeof dir, "/proc/%s/", n);
    if (prefix <= 0 || static_cast<std::size_t>(prefix) + 5 > sizeof dir) continue;
    found = visit(static_cast<pid_t>(std::strtol(n, nullptr, 10)), dir, prefix);
  }
  ::closedir(proc);
  return found;
}

}  // namespace

// Reads /proc with as few plain system calls as it can: it runs every second.
bool AnyRunningProcess(const std::function<bool(std::string_view)>& match) {
  return ForEachProcess([&](pid_t, char* dir, int prefix) {
    char comm[64];
    const std::string_view name = ReadCommandName(dir, prefix, comm);
    if (!name.empty() && match(name)) return true;
    // The executable only when the command name did not match.
    char target[PATH_MAX];
    const std::string_view exe = ReadExecutableName(dir, prefix, target);
    return !exe.empty() && match(exe);
  });
}

RunningProcessWatch::RunningProcessWatch(std::function<bool(std::string_view)> match)
    : match_(std::move(match)) {}

bool RunningProcessWatch::Look() {
  const unsigned generation = ++generation_;
  const bool found = ForEachProcess([&](pid_t pid, char* dir, int prefix) {
    auto [seen, added] = seen_.try_emplace(pid);
    seen->second.generation = generation;
    // A kernel thread never runs a program: its name is not read again.
    if (!added && seen->second.kernel) return false;
    char comm[64];
    const std::string_view name = ReadCommandName(dir, prefix, comm);
    if (name.empty()) return false;
    if (match_(name)) {
      seen_.erase(seen);
      return true;
    }
    if (!added && seen->second.name == name) return false;
    seen->second.name.assign(name);
    char target[PATH_MAX];
    const std::string_view exe = ReadExecutableName(dir, prefix, target);
    // No executable at all (not merely an unreadable one) is a kernel thread
    // (or a zombie, which runs nothing either).
    seen->second.kernel = exe.empty() && errno == ENOENT;
    if (!exe.empty() && match_(exe)) {
      // Asked again next time: a match is not remembered as a miss.
      seen_.erase(seen);
      return true;
    }
    return false;
  });
  // Processes that have ended are forgotten once a whole look has run.
  if (!found)
    std::erase_if(seen_, [&](const auto& entry) { return entry.second.generation != generation; });
  return found;
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ExecutablePath() {
  std::vector<char> buffer(260);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

bool UserHasProcesses(UserId uid) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;  // cannot tell: the session counts as there
  bool found = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    struct stat st {};
    if (::fstatat(::dirfd(proc), entry->d_name, &st, 0) == 0 && st.st_uid == uid) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

std::vector<std::string> SystemEnginePaths(std::string_view engine) {
  if (engine == "openvpn") return {"/usr/sbin/openvpn", "/usr/local/sbin/openvpn"};
  if (engine == "sing-box") return {"/usr/bin/sing-box", "/usr/local/bin/sing-box"};
  return {};
}

}  // namespace tavrix::platform
