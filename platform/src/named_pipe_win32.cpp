// The service's named pipe (server side).
#include "platform/error_text.h"
#include "platform/folders.h"
#include "platform/named_pipe.h"
#include "platform/text.h"

namespace tavrix::platform {
namespace {

Status ErrorFailure(DWORD error) { return Status::Fail(WindowsErrorText(error)); }

DWORD MillisUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}

// One overlapped read or write, waited for until `deadline`; a timed-out
// operation is cancelled. Returns the Win32 error (0 on success).
DWORD Overlapped(HANDLE pipe, bool write, void* data, DWORD size, DWORD& done,
                 std::chrono::steady_clock::time_point deadline, bool bounded) {
  // A fresh manual-reset event for each call, so no other operation's completion can signal this
  // one; it is closed on return.
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return ::GetLastError();
  OVERLAPPED io{};
  io.hEvent = event.get();
  done = 0;
  const BOOL ok = write ? ::WriteFile(pipe, data, size, nullptr, &io)
                        : ::ReadFile(pipe, data, size, nullptr, &io);
  DWORD error = ok ? 0 : ::GetLastError();
  // On a message-mode read, ERROR_MORE_DATA means the buffer filled before the message ended; it
  // counts as success with the bytes read so far.
  if (!ok && error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return error;
  if (error == ERROR_IO_PENDING) {
    const DWORD wait =
        ::WaitForSingleObject(event.get(), bounded ? MillisUntil(deadline) : INFINITE);
    // On timeout or a failed wait, the I/O is cancelled and then awaited, because io and the
    // caller's buffer must stay valid until the kernel lets go of them. The caller sees
    // WAIT_TIMEOUT either way.
    if (wait != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &io);
      ::GetOverlappedResult(pipe, &io, &done, TRUE);
      return WAIT_TIMEOUT;
    }
  }
  if (!::GetOverlappedResult(pipe, &io, &done, TRUE)) {
    error = ::GetLastError();
    // The rest of the message is there for the next read.
    if (error != ERROR_MORE_DATA) return error;
  }
  return 0;
}

}  // namespace

// The old handle is closed first. INVALID_HANDLE_VALUE is stored as null, so both Win32 failure
// values end up as the one empty state.
void UniqueHandle::reset(HANDLE h) {
  if (h_ != nullptr) ::CloseHandle(h_);
  h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
}

std::string ServicePipeName() { return EnvOr("TAVRIX_PIPE_PATH", "\\\\.\\pipe\\TavrixVpnSvc"); }

Result<UniqueHandle> CreateManualResetEvent() {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return ErrorFailure(::GetLastError());
  return event;
}

// Each instance is overlapped, message-typed and read in message mode. A WritePipeAll is therefore
// one message, which a reader may get in pieces through ERROR_MORE_DATA.
Result<UniqueHandle> CreatePipeInstance(const std::string& name, SECURITY_ATTRIBUTES* security) {
  HANDLE h = ::CreateNamedPipeW(Utf8ToWide(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                kPipeInstances, kPipeBufferSize, kPipeBufferSize, 0, security);
  if (h == INVALID_HANDLE_VALUE) return ErrorFailure(::GetLastError());
  return UniqueHandle(h);
}

// Waits on one instance until a client connects or stop is signalled. ERROR_PIPE_CONNECTED means a
// client came between CreateNamedPipe and this call and counts as connected. Any wait result other
// than the connect event, stop included, cancels the pending connect and waits for the cancel
// before io goes out of scope.
ConnectOutcome WaitForClient(HANDLE pipe, HANDLE stop) {
  auto event = CreateManualResetEvent();
  if (!event.ok()) return ConnectOutcome::kFailed;
  OVERLAPPED io{};
  io.hEvent = event.value().get();
  if (::ConnectNamedPipe(pipe, &io)) return ConnectOutcome::kConnected;
  switch (::GetLastError()) {
    case ERROR_PIPE_CONNECTED:
      ::SetEvent(io.hEvent);
      return ConnectOutcome::kConnected;
    case ERROR_IO_PENDING: {
      HANDLE waits[2] = {stop, io.hEvent};
      const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      DWORD ignored = 0;
      if (which != WAIT_OBJECT_0 + 1) {
        ::CancelIoEx(pipe, &io);
        ::GetOverlappedResult(pipe, &io, &ignored, TRUE);
        return ConnectOutcome::kStopped;
      }
      return ::GetOverlappedResult(pipe, &io, &ignored, FALSE) ? ConnectOutcome::kConnected
                                                               : ConnectOutcome::kFailed;
    }
    default:
      return ConnectOutcome::kFailed;
  }
}

// Reads in chunks of at most kPipeBufferSize until size bytes have come, each chunk bounded by the
// same deadline, so the whole read ends by it. A broken or disconnected pipe, or a 0-byte read,
// counts as the client closing. When closedText is null the Win32 text is used instead, with
// ERROR_BROKEN_PIPE for the 0-byte case.
Status ReadPipeExact(HANDLE pipe, void* data, std::size_t size, const char* closedText,
                     std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    DWORD got = 0;
    const DWORD chunk = size > kPipeBufferSize ? kPipeBufferSize : static_cast<DWORD>(size);
    const DWORD error = Overlapped(pipe, false, p, chunk, got, deadline, true);
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ||
        (error == 0 && got == 0)) {
      if (closedText != nullptr) return Status::Fail(closedText);
      return ErrorFailure(error == 0 ? ERROR_BROKEN_PIPE : error);
    }
    if (error != 0) return ErrorFailure(error);
    p += got;
    size -= got;
  }
  return Status::Ok();
}

// Sends the whole buffer as one message with no deadline: bounded is false, so the default time
// point is ignored. A count below size fails as a short write.
Status WritePipeAll(HANDLE pipe, const void* data, std::size_t size) {
  DWORD done = 0;
  const DWORD error =
      Overlapped(pipe, true, const_cast<void*>(data), static_cast<DWORD>(size), done, {}, false);
  if (error != 0) return ErrorFailure(error);
  if (done != size) return Status::Fail("Short pipe write.");
  return Status::Ok();
}

// FlushFileBuffers on a pipe blocks until the client has read everything written, so call it
// before DisconnectPipe, which discards unread data.
void FlushPipe(HANDLE pipe) { ::FlushFileBuffers(pipe); }

void DisconnectPipe(HANDLE pipe) { ::DisconnectNamedPipe(pipe); }

// 0 stands for unknown when the client's id cannot be read.
unsigned long PipeClientProcessId(HANDLE pipe) {
  ULONG pid = 0;
  return ::GetNamedPipeClientProcessId(pipe, &pid) ? pid : 0;
}

}  // namespace tavrix::platform
