/*
 * Closes any descriptor UniqueFd already holds before taking the new one.
 */
#include <unistd.h>

#include "platform/fd.h"

namespace tavrix::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace tavrix::platform
