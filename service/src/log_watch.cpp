#include "log_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "engine_state.h"
#include "runtime.h"

namespace tavrix::service {

LogWatch::LogWatch(const std::string& logPath, pid_t pid) {
  const std::size_t cut = logPath.find_last_of('/');
  name_ = cut == std::string::npos ? logPath : logPath.substr(cut + 1);
  inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (inotify_.valid()) {
    const std::string folder = DirectoryOf(logPath);
    if (::inotify_add_watch(inotify_.get(), folder.c_str(),
                            IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      inotify_.reset();
    }
  }
  if (pid > 0) {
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
      if (event->len > 0 && name_ == event->name) ours = true;
      if (event->mask & IN_Q_OVERFLOW) ours = true;
      off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return ours;
}

void LogWatch::Wait(std::chrono::milliseconds timeout) {
  if (!inotify_.valid() && !pidfd_.valid()) {
    std::this_thread::sleep_for(timeout);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2];
    nfds_t count = 0;
    if (inotify_.valid()) fds[count++] = pollfd{inotify_.get(), POLLIN, 0};
    if (pidfd_.valid()) fds[count++] = pollfd{pidfd_.get(), POLLIN, 0};
    int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      std::this_thread::sleep_for(left);
      return;
    }
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == pidfd_.get()) {
        // An exited engine stays readable; report it once.
        pidfd_.reset();
        return;
      }
      if (DrainEvents()) return;
    }
  }
}

namespace {

bool HasFailureLine(std::string_view tail, const EngineLogMarkers& markers) {
  auto failing = [&](std::string_view text) {
    for (const auto& marker : markers.failure) {
      if (ContainsIgnoreCase(text, marker)) return true;
    }
    return false;
  };
  if (!failing(tail)) return false;
  if (markers.notFailures.empty()) return true;
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find('\n', start);
    if (end == std::string_view::npos) end = tail.size();
    std::string_view line = tail.substr(start, end - start);
    start = end + 1;
    if (!failing(line)) continue;
    bool excused = false;
    for (const auto& note : markers.notFailures) excused = excused || ContainsIgnoreCase(line, note);
    if (!excused) return true;
  }
  return false;
}

}  // namespace

Status WaitForEngineLog(const EngineLogMarkers& markers, pid_t enginePid) {
  constexpr std::size_t kScanBytes = 65536;
  constexpr std::size_t kExcerptBytes = 4096;
  const EngineTimings& timings = Timings();
  LogWatch watch(markers.logPath, enginePid);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (elapsed >= timings.startWait) {
      return Status::Fail(markers.timeoutText + "\n" + ReadFileTail(markers.logPath, kExcerptBytes));
    }
    if (!IsEngineRunning()) {
      return Status::Fail(markers.exitText + "\n" + ReadFileTail(markers.logPath, kExcerptBytes));
    }
    const std::string tail = ReadFileTail(markers.logPath, kScanBytes);
    for (const auto& marker : markers.success) {
      if (ContainsIgnoreCase(tail, marker)) return Status::Ok();
    }
    if (HasFailureLine(tail, markers)) return Status::Fail(tail);
    watch.Wait(std::min(timings.pollInterval, timings.startWait - elapsed));
  }
}

}  // namespace tavrix::service
