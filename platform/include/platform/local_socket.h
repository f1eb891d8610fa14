// Unix-domain stream sockets standing in for the named pipe of the original
// design. One listening socket lives for a whole server run; clients that come
// while a connection is served wait in the listen backlog.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/files.h"
#include "tavrix/status.h"

namespace tavrix::platform {

// The service's socket in service mode (TAVRIX_PIPE_PATH overrides).
std::string ServicePipePath();
// This user's console-mode socket (TAVRIX_PIPE_PATH overrides):
// $XDG_RUNTIME_DIR/TavrixVpnSvc.sock, else /tmp/TavrixVpnSvc-<uid>/pipe.sock.
std::string ConsolePipePath();
// Where a client looks for the service, in order.
std::vector<std::string> ClientPipePaths();
// Creates the private parent folder of a console socket when it is the /tmp
// fallback (0700, owned by this user). Fails if it exists and is not ours.
Status PreparePipeFolder(const std::string& socketPath);

// Whether a server answers on `path` (accepting, or busy with a full backlog).
bool LocalServerIsLive(const std::string& path);

// Binds and listens on `path` with the given file mode, replacing a stale
// socket file (never any other kind of file, never a live server's socket).
Result<UniqueFd> ListenLocalSocket(const std::string& path, mode_t mode, int backlog);

// Accepts one connection; `stopFd` becoming readable ends the wait with an
// invalid descriptor. Errors other than a stop are returned as failures.
Result<UniqueFd> AcceptLocalConnection(int listenFd, int stopFd);

struct ConnectOutcome {
  UniqueFd fd;
  int error = 0;  // errno of the failed connect, 0 on success
};
// One non-blocking connect attempt (the socket is switched back to blocking).
// ENOENT / ECONNREFUSED mean "no server", EAGAIN means "server busy".
ConnectOutcome ConnectLocalSocket(const std::string& path);

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  bool known = false;
};
PeerCredentials GetPeerCredentials(int fd);

// Whether a client may trust the folder of a service socket before it sends
// anything there: the folder must not be a symbolic link, must belong to this
// user or to root and give no access to anyone else (0700); the service's own
// folder under /run (the folder of the built-in service socket path) may
// instead be root's and readable by all, as long as only root can write it.
// A folder that does not exist passes (nothing listens there). Fails with
// "The VPN service socket <path> is not trusted: <why>".
Status CheckServiceSocketFolder(const std::string& socketPath);
// Whether the server behind a connected service socket is root or this user
// (SO_PEERCRED); fails with the same kind of text otherwise.
Status CheckServicePeer(int fd, const std::string& socketPath);

// Reads exactly `size` bytes, looping over partial reads. A read of zero bytes
// fails with `closedText`; other failures carry the errno text.
Status ReadExact(int fd, void* data, std::size_t size, const char* closedText);
// ReadExact that gives up at `deadline` with the text of ETIMEDOUT.
Status ReadExactBefore(int fd, void* data, std::size_t size, const char* closedText,
                       std::chrono::steady_clock::time_point deadline);
// "Flushes" an answer: shuts the write side down and waits until the peer has
// read everything sent (the send queue is empty) or has hung up, at most
// `timeoutMs`.
void WaitUntilAnswerTaken(int fd, int timeoutMs);

}  // namespace tavrix::platform
