// Unix-domain stream sockets standing in for the named pipe of the original
// design. One listening socket lives for a whole server run; clients that come
// while a connection is served wait in the listen backlog.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/fd.h"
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

// Binds and listens on `path` with the given file mode, replacing a stale
// socket file (never any other kind of file).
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

// Reads exactly `size` bytes, looping over partial reads. A read of zero bytes
// fails with `closedText`; other failures carry the errno text.
Status ReadExact(int fd, void* data, std::size_t size, const char* closedText);
// Writes all bytes, looping over partial writes; never raises SIGPIPE.
Status WriteAll(int fd, const void* data, std::size_t size);
// Waits until the peer has closed its end (used to "flush" an answer: the
// client reads the response and closes). Gives up after `timeoutMs`.
void WaitForPeerClose(int fd, int timeoutMs);

}  // namespace tavrix::platform
