/*
 * Reports whether a named network interface has IFF_UP set, asking the kernel with SIOCGIFFLAGS on
 * a throwaway datagram socket. Names that are empty, too long for IFNAMSIZ or contain a slash
 * count as down.
 */
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/network.h"

namespace tavrix::platform {

bool NetworkDeviceIsUp(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ || name.find('/') != std::string::npos) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::memcpy(request.ifr_name, name.data(), name.size());
  const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0;
  ::close(fd);
  return up;
}

}  // namespace tavrix::platform
