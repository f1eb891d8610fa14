// One running host per user and login: an flock'ed lock file in the user's
// runtime folder.
#pragma once

#include <string>

#include "platform/fd.h"

namespace tavrix::host {

class SingleInstanceLock {
 public:
  enum class State { kAcquired, kHeldElsewhere, kFailed };

  // $XDG_RUNTIME_DIR/TavrixAccelerator.SingleInstance.lock (or the private
  // /tmp fallback folder of this user).
  static std::string DefaultPath();

  explicit SingleInstanceLock(const std::string& path = DefaultPath());
  State state() const { return state_; }

 private:
  platform::UniqueFd fd_;
  State state_ = State::kFailed;
};

}  // namespace tavrix::host
