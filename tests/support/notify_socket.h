// Stands in for systemd's notification socket and collects the state reports
// of a program started with NOTIFY_SOCKET pointing at it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <string>

#include "platform/fd.h"

namespace tavrix::test {

class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bound_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // The next report, waiting up to `timeoutMs`; "<timeout>" when none came.
  std::string Next(int timeoutMs = 5000) {
    pollfd pfd{fd_.get(), POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) != 1) return "<timeout>";
    char buffer[512];
    ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

 private:
  std::string path_;
  platform::UniqueFd fd_;
  bool bound_ = false;
};

}  // namespace tavrix::test
