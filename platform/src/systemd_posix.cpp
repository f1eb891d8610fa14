/*
 * Talks to systemd from a service process. It spots a systemd start from the environment and sends
 * state datagrams to the socket named in NOTIFY_SOCKET. It also runs systemctl as a child and
 * waits for its exit status. The unit directory and systemctl command come from environment
 * overrides, falling back to build settings.
 */
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/error_text.h"
#include "platform/fd.h"
#include "platform/folders.h"
#include "platform/systemd.h"
#include "tavrix/build_settings.h"

extern char** environ;

namespace tavrix::platform {

bool StartedBySystemd() {
  return !EnvOr("NOTIFY_SOCKET", "").empty() || !EnvOr("INVOCATION_ID", "").empty();
}

bool NotifySystemd(const std::string& state) {
  std::string path = EnvOr("NOTIFY_SOCKET", "");
  if (path.empty()) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path with no room left in sun_path is rejected.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  // A name starting with '@' is an abstract socket: its first byte becomes NUL and the length
  // excludes any terminator. A filesystem path's length counts its terminating NUL, already zeroed
  // by addr{}. The send succeeds only if the whole state goes out in one datagram.
  if (path[0] == '@')
    addr.sun_path[0] = '\0';  // abstract namespace
  else
    len += 1;
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  return ::sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL,
                  reinterpret_cast<sockaddr*>(&addr), len) == static_cast<ssize_t>(state.size());
}

std::string SystemdUnitDirectory() {
  return EnvOr("TAVRIX_SYSTEMD_UNIT_DIR", build::kSystemdUnitDir);
}
std::string SystemctlCommand() { return EnvOr("TAVRIX_SYSTEMCTL", build::kSystemctl); }

// Returns systemctl's exit status, or -1 when the spawn or the wait fails or the child ends by a
// signal. posix_spawnp looks the command up on PATH.
int RunSystemctl(const std::vector<std::string>& arguments, std::string* error) {
  const std::string command = SystemctlCommand();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // systemctl gets nothing of ours beyond standard input, output and error.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, command.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error != nullptr) *error = WindowsErrorText(static_cast<unsigned>(rc));
    return -1;
  }
  int status = 0;
  // A wait interrupted by a signal is retried, not treated as a failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tavrix::platform
