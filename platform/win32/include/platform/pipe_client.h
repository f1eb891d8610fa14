// The desktop host's side of the service pipe: opening it (retrying a busy
// pipe, starting the service in console mode when there is none) and one
// request/response exchange.
#pragma once

#include <string>

#include "platform/named_pipe.h"
#include "tavrix/status.h"

namespace tavrix::platform {

// Appends one line to the host's runner.log.
using PipeClientLog = void (*)(const std::string& line);

struct OpenPipeOptions {
  std::string pipeName;           // ServicePipeName() when empty
  std::string serviceExecutable;  // the portable service to launch; none when empty
  PipeClientLog log = nullptr;
};

// Up to 6 attempts: a busy pipe waits up to 1.5 s for a free instance; a
// missing pipe launches the portable service once (then 300 ms between
// attempts). Message read mode on success; after the sixth failure "The VPN
// service named pipe is busy.".
Result<UniqueHandle> OpenServicePipe(const OpenPipeOptions& options);
// Starts "<executable> --console" without inherited handles and without a
// window, in the executable's folder; waits 300 ms.
Status LaunchPortableService(const std::string& executable, PipeClientLog log = nullptr);

// Reads exactly `size` bytes from a client pipe (blocking handle).
Status ReadClientPipe(HANDLE pipe, void* data, std::size_t size);
// Writes `size` bytes as one message.
Status WriteClientPipe(HANDLE pipe, const void* data, std::size_t size);

}  // namespace tavrix::platform
