// The service's named pipe: message mode, overlapped I/O, at most
// kPipeInstances instances with 64 KiB buffers and the pipe's descriptor.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "tavrix/status.h"

namespace tavrix::platform {

inline constexpr int kPipeInstances = 4;
inline constexpr DWORD kPipeBufferSize = 65536;

// "\\.\pipe\TavrixVpnSvc"; TAVRIX_PIPE_PATH names another pipe (tests).
std::string ServicePipeName();

// Owns one kernel handle.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr);

 private:
  HANDLE h_ = nullptr;
};

// A manual-reset event, created unsignalled.
Result<UniqueHandle> CreateManualResetEvent();

// One server instance of the pipe (duplex, overlapped, message type and read
// mode, blocking, kPipeInstances, kPipeBufferSize both ways, default
// time-out), with `security` (null: default security). Fails with the
// system's text of the error.
Result<UniqueHandle> CreatePipeInstance(const std::string& name, SECURITY_ATTRIBUTES* security);

enum class ConnectOutcome { kConnected, kStopped, kFailed };
// Waits for a client on an instance: an overlapped connect, waited for
// together with `stop`. A stop cancels the pending connect.
ConnectOutcome WaitForClient(HANDLE pipe, HANDLE stop);

// Reads exactly `size` bytes (overlapped, looping over partial reads and
// message ends) before `deadline`. A read of zero bytes or a client that has
// gone fails with `closedText` when it is not null, else with the error's
// text; the deadline fails with the text of WAIT_TIMEOUT.
Status ReadPipeExact(HANDLE pipe, void* data, std::size_t size, const char* closedText,
                     std::chrono::steady_clock::time_point deadline);
// Writes all bytes as one message (overlapped). Failures carry the error's text.
Status WritePipeAll(HANDLE pipe, const void* data, std::size_t size);
// Waits until the client has read everything written (FlushFileBuffers).
void FlushPipe(HANDLE pipe);
// Disconnects the client from the instance.
void DisconnectPipe(HANDLE pipe);
// The client's process id (0 when unknown).
unsigned long PipeClientProcessId(HANDLE pipe);

}  // namespace tavrix::platform
