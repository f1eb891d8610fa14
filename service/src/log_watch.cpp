#include "log_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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

bool LogWatch::Wait(std::chrono::milliseconds timeout) {
  if (!inotify_.valid() && !pidfd_.valid()) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2];
    nfds_t count = 0;
    if (inotify_.valid()) fds[count++] = pollfd{inotify_.get(), POLLIN, 0};
    if (pidfd_.valid()) fds[count++] = pollfd{pidfd_.get(), POLLIN, 0};
    int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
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
      if (DrainEvents()) return true;
    }
  }
}

LogScanner::Look LogScanner::Next() {
  Look look;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    look.partial = carry_;
    return look;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    look.partial = carry_;
    return look;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_ino != inode_ || size < offset_) {
    inode_ = st.st_ino;
    offset_ = 0;
    carry_.clear();
  }
  std::uint64_t available = size - offset_;
  if (available > maxRead_) {
    offset_ = size - maxRead_;
    carry_.clear();
    available = maxRead_;
  }
  std::string fresh(static_cast<std::size_t>(available), '\0');
  ssize_t got =
      fresh.empty() ? 0 : ::pread(fd, fresh.data(), fresh.size(), static_cast<off_t>(offset_));
  ::close(fd);
  fresh.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  offset_ += fresh.size();

  std::string text = carry_ + fresh;
  const std::size_t lastLf = text.rfind('\n');
  if (lastLf == std::string::npos) {
    carry_ = std::move(text);
  } else {
    look.lines = text.substr(0, lastLf + 1);
    carry_ = text.substr(lastLf + 1);
  }
  if (carry_.size() > maxRead_) carry_.erase(0, carry_.size() - maxRead_);
  look.partial = carry_;
  return look;
}

namespace {

bool HasSuccessMarker(std::string_view text, const EngineLogMarkers& markers) {
  for (const auto& marker : markers.success) {
    if (ContainsIgnoreCase(text, marker)) return true;
  }
  return false;
}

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
    for (const auto& note : markers.notFailures)
      excused = excused || ContainsIgnoreCase(line, note);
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
  LogScanner scanner(markers.logPath, kScanBytes);
  bool quietTick = false;  // the last wait ended without a log write
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (elapsed >= timings.startWait) {
      return Status::Fail(markers.timeoutText + "\n" +
                          ReadFileTail(markers.logPath, kExcerptBytes));
    }
    if (!IsEngineRunning()) {
      return Status::Fail(markers.exitText + "\n" + ReadFileTail(markers.logPath, kExcerptBytes));
    }
    const LogScanner::Look look = scanner.Next();
    if (HasSuccessMarker(look.lines, markers) || HasSuccessMarker(look.partial, markers)) {
      return Status::Ok();
    }
    // A line still being written counts for failures only once it has sat
    // unfinished for a whole tick (its end may yet excuse it).
    if (HasFailureLine(look.lines, markers) ||
        (quietTick && HasFailureLine(look.partial, markers))) {
      return Status::Fail(ReadFileTail(markers.logPath, kScanBytes));
    }
    quietTick = !watch.Wait(std::min(timings.pollInterval, timings.startWait - elapsed));
  }
}

}  // namespace tavrix::service
