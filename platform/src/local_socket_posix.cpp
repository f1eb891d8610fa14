/*
 * Provides the Unix-domain socket layer for the service and its clients. It picks socket paths
 * from the environment and build settings, makes a listening socket after checking and clearing
 * any stale one, accepts and connects, and reads with an optional deadline. ListenLocalSocket
 * calls PreparePipeFolder and probes any existing socket through LocalServerIsLive, which reuses
 * ConnectLocalSocket, so a socket with a live server behind it is never unlinked.
 * CheckServiceSocketFolder and CheckServicePeer judge a socket by its folder's owner and mode and
 * by the peer's uid, accepting only root or the effective user. Most failures travel as Status or
 * Result carrying errno text; ConnectLocalSocket instead hands back the raw errno, so callers can
 * tell EAGAIN (busy) from other errors.
 */
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/error_text.h"
#include "platform/folders.h"
#include "platform/local_socket.h"
#include "tavrix/build_settings.h"

namespace tavrix::platform {
namespace {

// Rejects an empty path and any path of sizeof sun_path bytes or more, so the zeroed buffer always
// keeps a terminating NUL. With Linux's 108-byte sun_path, a 107-character path fits and a
// 108-character one is refused.
bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

Status ErrnoFailure(int err) { return Status::Fail(WindowsErrorText(static_cast<unsigned>(err))); }

// Turns a deadline into a poll timeout. The max time point means wait forever (-1), a passed
// deadline gives 0, and the result is capped at one hour so the cast to int cannot overflow; a
// caller with a later deadline simply polls again.
int MillisLeft(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60 * 60 * 1000));
}

}  // namespace

// An environment override wins over the built-in service path.
std::string ServicePipePath() { return EnvOr("TAVRIX_PIPE_PATH", build::kServicePipePath); }

// The order is: the override, then XDG_RUNTIME_DIR only when it is absolute, then the per-user
// runtime base. A relative XDG value is ignored, so the socket never lands relative to the working
// directory.
std::string ConsolePipePath() {
  std::string overridden = EnvOr("TAVRIX_PIPE_PATH", "");
  if (!overridden.empty()) return overridden;
  std::string xdg = EnvOr("XDG_RUNTIME_DIR", "");
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/TavrixVpnSvc.sock";
  return UserRuntimeBase() + "/pipe.sock";
}

// Lists candidates in the order a client should try them: the system service first, then the
// console path if it differs. With no override and XDG_RUNTIME_DIR=/run/user/1000, it yields
// kServicePipePath and then /run/user/1000/TavrixVpnSvc.sock; an override collapses the list to
// that one path.
std::vector<std::string> ClientPipePaths() {
  std::string overridden = EnvOr("TAVRIX_PIPE_PATH", "");
  if (!overridden.empty()) return {overridden};
  std::vector<std::string> paths{build::kServicePipePath};
  if (std::string console = ConsolePipePath(); console != paths.front()) paths.push_back(console);
  return paths;
}

// Two folders are created here: the shared-tmp fallback gets a private folder and the built-in
// service path gets a 0755 one. Any other path's folder must already exist, or bind fails with
// ENOENT.
Status PreparePipeFolder(const std::string& socketPath) {
  const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
  if (IsSharedTmpFallback(socketPath)) return MakePrivateFolder(folder);
  // The service's own folder under /run: systemd makes it for the unit; a
  // service started otherwise makes it itself (only root can).
  if (socketPath == build::kServicePipePath && !MakeDirectory(folder, 0755)) {
    return ErrnoFailure(errno);
  }
  return Status::Ok();
}

// A successful connect or EAGAIN (a full backlog, which only a listening socket has) both mean a
// server is there. ECONNREFUSED from a socket file nobody listens on, or any other error, counts
// as not live.
bool LocalServerIsLive(const std::string& path) {
  ConnectOutcome probe = ConnectLocalSocket(path);
  return probe.fd.valid() || probe.error == EAGAIN;
}

Result<UniqueFd> ListenLocalSocket(const std::string& path, mode_t mode, int backlog) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return Status::Fail("Invalid socket path: " + path);
  if (Status s = PreparePipeFolder(path); !s.ok()) return s;

  // Replace a socket left by an earlier run, but never any other file.
  struct stat st {};
  // lstat rather than stat, so a symlink at the path is seen as a non-socket and refused instead
  // of followed.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Status::Fail("Refusing to replace non-socket file " + path);
    if (LocalServerIsLive(path))
      return Status::Fail("Another server is already listening on " + path);
    ::unlink(path.c_str());
  }

  // SOCK_CLOEXEC keeps the listening descriptor out of spawned programs.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return ErrnoFailure(errno);
  // Bind under a restrictive umask, then set the final mode, so the socket is
  // never reachable with looser rights than asked for.
  mode_t old = ::umask(0177);
  int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Saved before the umask restore so the reported error is bind's own.
  int bindErr = errno;
  ::umask(old);
  if (rc != 0) return ErrnoFailure(bindErr);
  // Under umask 0177 bind leaves the socket at 0777 & ~0177 = 0600; chmod then sets the requested
  // mode, e.g. 0666 to let other local users connect.
  if (::chmod(path.c_str(), mode) != 0) return ErrnoFailure(errno);
  if (::listen(fd.get(), backlog) != 0) return ErrnoFailure(errno);
  return fd;
}

// Blocks until a client arrives or stopFd becomes readable; a negative stopFd means only the
// listener is polled. On stop it returns an empty UniqueFd, so callers must check valid(). The
// stop check runs before accept, so a pending stop wins even when a client is waiting too.
Result<UniqueFd> AcceptLocalConnection(int listenFd, int stopFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n = ::poll(fds, stopFd >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoFailure(errno);
    }
    if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) return UniqueFd();
    // Neither readable nor in error: poll woke for nothing, so wait again.
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
    int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) return UniqueFd(client);
    // These are passing conditions (ECONNABORTED is a client that left between poll and accept),
    // so the loop polls again instead of failing the server.
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
    return ErrnoFailure(errno);
  }
}

// An unusable path reports ENOENT, the same as a missing socket, so callers treat both as no
// server.
ConnectOutcome ConnectLocalSocket(const std::string& path) {
  ConnectOutcome out;
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) {
    out.error = ENOENT;
    return out;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    out.error = errno;
    return out;
  }
  // A non-blocking connect to a full backlog fails with EAGAIN at once: the
  // "pipe busy" case. A blocking one would just wait.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    out.error = errno;
    return out;
  }
  // Back to blocking once connected, so later plain reads and writes wait; ReadExactBefore asks
  // for non-blocking per call with MSG_DONTWAIT when it has a deadline.
  int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  out.fd = std::move(fd);
  return out;
}

// known stays false when SO_PEERCRED cannot be read, for example on a descriptor that is not a
// Unix socket; pid and uid are then not filled.
PeerCredentials GetPeerCredentials(int fd) {
  PeerCredentials out;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
    out.pid = cred.pid;
    out.uid = cred.uid;
    out.known = true;
  }
  return out;
}

namespace {

Status Untrusted(const std::string& socketPath, const std::string& why) {
  return Status::Fail("The VPN service socket " + socketPath + " is not trusted: " + why);
}

// Keeps only the permission and special bits as four octal digits, e.g. directory mode 040775
// prints as 0775.
std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

// A missing folder passes, since there is then nothing to connect to and the connect itself fails.
// Otherwise the folder must be a real directory, not a link, owned by root or the effective user,
// and closed to group and others. The exception is the root-owned service folder, which others may
// read and search but not write.
Status CheckServiceSocketFolder(const std::string& socketPath) {
  const std::size_t slash = socketPath.rfind('/');
  // For example, "s.sock" gives ".", "/s.sock" gives "/", and "/run/x/s.sock" gives "/run/x".
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : socketPath.substr(0, slash);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return Status::Ok();
    return Untrusted(socketPath, "its folder " + folder + " cannot be checked: " +
                                     WindowsErrorText(static_cast<unsigned>(errno)));
  }
  if (S_ISLNK(st.st_mode)) return Untrusted(socketPath, "its folder " + folder + " is a link");
  if (!S_ISDIR(st.st_mode)) return Untrusted(socketPath, folder + " is not a folder");
  const uid_t self = ::geteuid();
  if (st.st_uid != self && st.st_uid != 0) {
    return Untrusted(socketPath, "its folder " + folder + " belongs to another user (uid " +
                                     std::to_string(st.st_uid) + ")");
  }
  const std::string serviceFolder = std::string(build::kServicePipePath)
                                        .substr(0, std::string(build::kServicePipePath).rfind('/'));
  // The service's folder under /run is made by systemd (or by the service)
  // 0755: everyone may reach the socket, only root may put one there.
  const bool serviceFolderOfRoot = folder == serviceFolder && st.st_uid == 0;
  // A root-owned service folder at 0755 passes (0755 & 022 = 0), while any other folder at 0755
  // fails (0755 & 077 = 055) and needs 0700.
  const mode_t forbidden = serviceFolderOfRoot ? 022 : 077;
  if ((st.st_mode & forbidden) != 0) {
    return Untrusted(socketPath, "its folder " + folder + " is open to other users (mode " +
                                     OctalMode(st.st_mode) + ")");
  }
  return Status::Ok();
}

// Accepts a server run by root or by the same effective user. Any other uid fails with the peer's
// uid and pid in the message, as do credentials that cannot be read.
Status CheckServicePeer(int fd, const std::string& socketPath) {
  const PeerCredentials peer = GetPeerCredentials(fd);
  if (!peer.known) return Untrusted(socketPath, "the server's user cannot be read");
  if (peer.uid != 0 && peer.uid != ::geteuid()) {
    return Untrusted(socketPath, "it is served by another user (uid " + std::to_string(peer.uid) +
                                     ", pid " + std::to_string(peer.pid) + ")");
  }
  return Status::Ok();
}

// The max time point makes ReadExactBefore use blocking read and never poll.
Status ReadExact(int fd, void* data, std::size_t size, const char* closedText) {
  return ReadExactBefore(fd, data, size, closedText, std::chrono::steady_clock::time_point::max());
}

// Fills exactly size bytes or fails; a zero-byte read means the peer closed and yields closedText.
// A size of 0 returns Ok without touching fd.
Status ReadExactBefore(int fd, void* data, std::size_t size, const char* closedText,
                       std::chrono::steady_clock::time_point deadline) {
  const bool bounded = deadline != std::chrono::steady_clock::time_point::max();
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    // Bounded: take what is there without waiting, and wait in poll only
    // when nothing is (the usual request is there in full at once).
    ssize_t n = bounded ? ::recv(fd, p, size, MSG_DONTWAIT) : ::read(fd, p, size);
    if (n == 0) return Status::Fail(closedText);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // Unbounded reads treat every error but EINTR as final; bounded ones go on to poll only on
    // EAGAIN or EWOULDBLOCK.
    if (!bounded || (errno != EAGAIN && errno != EWOULDBLOCK)) return ErrnoFailure(errno);
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, MillisLeft(deadline));
    // EINTR from poll just retries the recv.
    if (ready < 0 && errno != EINTR) return ErrnoFailure(errno);
    // poll counts whole milliseconds: only a deadline that has passed ends the read.
    if (ready == 0 && std::chrono::steady_clock::now() >= deadline) return ErrnoFailure(ETIMEDOUT);
  }
  return Status::Ok();
}

// Half-closes the write side so the peer sees end of stream after the answer, then waits until the
// send queue (SIOCOUTQ) is empty or timeoutMs passes. This gives the peer time to read before the
// caller closes. Pauses grow 1, 2, 4 ms and so on up to 50, so a 200 ms limit polls for about
// 1+2+4+8+16+32+50+50 ms and then the last 37.
void WaitUntilAnswerTaken(int fd, int timeoutMs) {
  ::shutdown(fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Nothing wakes us when the peer reads, only when it writes or hangs up:
  // look at the send queue again after short, growing pauses.
  int pause = 1;
  // Anything the peer sends meanwhile is read here and dropped, so a readable socket does not keep
  // waking poll.
  char sink[4096];
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const int left = MillisLeft(deadline);
    if (left <= 0) return;
    pollfd pfd{fd, POLLIN, 0};
    int n = ::poll(&pfd, 1, std::min(pause, left));
    pause = std::min(pause * 2, 50);
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) continue;
    // A hang-up or error means the peer is gone and nothing is left to wait for.
    if ((pfd.revents & (POLLHUP | POLLERR)) != 0) return;
    ssize_t got = ::read(fd, sink, sizeof sink);
    // End of stream or a hard read error also ends the wait.
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace tavrix::platform
