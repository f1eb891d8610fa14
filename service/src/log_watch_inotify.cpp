// LogWatch on Linux: inotify on the log's folder and a pidfd of the engine.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "log_watch.h"
#include "runtime.h"

namespace tavrix::service {

LogWatch::LogWatch(const std::string& logPath, pid_t pid) {
  const std::size_t cut = logPath.find_last_of('/');
  name_ = cut == std::string::npos ? logPath : logPath.substr(cut + 1);
  // Nonblocking, so DrainEvents can read until the queue is empty instead of blocking on the last
  // read.
  inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (inotify_.valid()) {
    // The folder is watched rather than the file, so a log that does not exist yet, or is replaced
    // under the same name, is still seen through IN_CREATE and IN_MOVED_TO.
    const std::string folder = DirectoryOf(logPath);
    if (::inotify_add_watch(inotify_.get(), folder.c_str(),
                            IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      // Without a watch, Wait relies on the pidfd alone, or on plain sleeping when that is missing
      // too.
      inotify_.reset();
    }
  }
  if (pid > 0) {
    // A pidfd becomes readable once the process exits.
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  }
}

bool LogWatch::DrainEvents() {
  bool ours = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + off);
      // Events on the folder itself have len 0; name_ is the last path component, so "/a/b.log"
      // matches events named "b.log".
      if (event->len > 0 && name_ == event->name) ours = true;
      // An overflowed queue may have dropped events for our file, so it counts as a change.
      if (event->mask & IN_Q_OVERFLOW) ours = true;
      // Each record is the header followed by len bytes of padded name.
      off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return ours;
}

bool LogWatch::Wait(std::chrono::milliseconds timeout) {
  if (!inotify_.valid() && !pidfd_.valid()) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed on every round, so interruptions and events for other files
    // never stretch the wait past the deadline.
    if (left.count() <= 0) return false;
    pollfd fds[2];
    nfds_t count = 0;
    if (inotify_.valid()) fds[count++] = pollfd{inotify_.get(), POLLIN, 0};
    if (pidfd_.valid()) fds[count++] = pollfd{pidfd_.get(), POLLIN, 0};
    int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      // On any other poll error the rest of the tick is slept out.
      std::this_thread::sleep_for(left);
      return false;
    }
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == pidfd_.get()) {
        // An exited engine stays readable; report it once.
        pidfd_.reset();
        return true;
      }
      // Events that name only other files fall through and go back to poll.
      if (DrainEvents()) return true;
    }
  }
}

}  // namespace tavrix::service
