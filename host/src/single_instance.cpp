/*
 * Takes an exclusive, non-blocking flock on a per-user lock file, so a second host of the same
 * user finds the lock held. The descriptor stays open for the object's whole life, and keeping it
 * open is what keeps the lock.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders.h"
#include "runner_log.h"

namespace tavrix::host {

std::string SingleInstanceLock::DefaultPath() {
  return platform::UserRuntimeBase() + "/TavrixAccelerator.SingleInstance.lock";
}

SingleInstanceLock::SingleInstanceLock(const std::string& path) {
  const std::string folder = path.substr(0, path.find_last_of('/'));
  if (!folder.empty()) {
    if (Status s = platform::MakeFolder(folder, 0700); !s.ok()) {
      RunnerLog("Single-instance lock not taken: " + s.error());
      return;
    }
  }
  fd_ = platform::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd_.valid()) return;
  struct stat st {};
  // Refuses a lock file that is not a regular file or is owned by another user, and the state
  // stays kFailed.
  if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    fd_.reset();
    return;
  }
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
    state_ = State::kAcquired;
  } else if (errno == EWOULDBLOCK) {
    state_ = State::kHeldElsewhere;
    fd_.reset();
  } else {
    fd_.reset();
  }
}

}  // namespace tavrix::host
