// The desktop host's client of the service pipe.
#include "platform/error_text.h"
#include "platform/pipe_client.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tavrix::platform {
namespace {

void Log(PipeClientLog log, const std::string& line) {
  if (log != nullptr) log(line);
}

}  // namespace

// Starts the executable with --console in its own folder, marked to outlive the host, then sleeps
// 300 ms to give it a head start on the pipe. Success means only that the spawn worked, not that
// the pipe exists yet.
Status LaunchPortableService(const std::string& executable, PipeClientLog log) {
  const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(executable).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status::Fail("Unable to locate " + executable);
  }
  Log(log, "Launching portable VPN service from " + executable);
  SpawnOptions options;
  options.executable = executable;
  options.arguments = {"--console"};
  options.outliveUs = true;  // the host never stops it
  const std::size_t cut = executable.find_last_of("\\/");
  if (cut != std::string::npos) options.workingDirectory = executable.substr(0, cut);
  auto spawned = SpawnProcess(options);
  if (!spawned.ok()) {
    const std::string text = "Unable to launch TavrixVpnSvc.exe: " + spawned.error();
    Log(log, "Portable VPN service launch failed: " + text);
    return Status::Fail(text);
  }
  ::Sleep(300);
  Log(log, "Portable VPN service launch requested successfully.");
  return Status::Ok();
}

// Tries up to six times. A missing pipe launches the portable service once when an executable is
// given, and otherwise sleeps 300 ms; a busy pipe waits up to 1.5 s for a free instance. Any other
// error fails at once, and running out of attempts ends as busy.
Result<UniqueHandle> OpenServicePipe(const OpenPipeOptions& options) {
  const std::wstring name =
      Utf8ToWide(options.pipeName.empty() ? ServicePipeName() : options.pipeName);
  bool launched = false;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // Message read mode matches the server's message pipe, so ReadFile stops at message bounds
      // and reports ERROR_MORE_DATA for the rest.
      DWORD mode = PIPE_READMODE_MESSAGE;
      ::SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
      return UniqueHandle(h);
    }
    const DWORD error = ::GetLastError();
    Log(options.log, "OpenServicePipe attempt=" + std::to_string(attempt) +
                         " error=" + std::to_string(error) + " " + WindowsErrorText(error));
    if (error == ERROR_FILE_NOT_FOUND) {
      if (!launched && !options.serviceExecutable.empty()) {
        launched = true;
        if (Status s = LaunchPortableService(options.serviceExecutable, options.log); !s.ok()) {
          return Status::Fail(s.error());
        }
        continue;
      }
      ::Sleep(300);
      continue;
    }
    if (error == ERROR_PIPE_BUSY) {
      if (!::WaitNamedPipeW(name.c_str(), 1500))
        return Status::Fail(WindowsErrorText(::GetLastError()));
      continue;
    }
    return Status::Fail(WindowsErrorText(error));
  }
  return Status::Fail("The VPN service named pipe is busy.");
}

// The blocking counterpart of ReadPipeExact. ERROR_MORE_DATA is success with a full chunk, while a
// broken pipe or a 0-byte read both mean the service hung up.
Status ReadClientPipe(HANDLE pipe, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    DWORD got = 0;
    const DWORD chunk = size > kPipeBufferSize ? kPipeBufferSize : static_cast<DWORD>(size);
    if (!::ReadFile(pipe, p, chunk, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) {
        return Status::Fail("The VPN service closed the pipe unexpectedly.");
      }
      if (error != ERROR_MORE_DATA) return Status::Fail(WindowsErrorText(error));
    }
    if (got == 0) return Status::Fail("The VPN service closed the pipe unexpectedly.");
    p += got;
    size -= got;
  }
  return Status::Ok();
}

// One WriteFile is one message on the message-mode pipe; the count check catches a partial write.
Status WriteClientPipe(HANDLE pipe, const void* data, std::size_t size) {
  DWORD written = 0;
  if (!::WriteFile(pipe, data, static_cast<DWORD>(size), &written, nullptr)) {
    return Status::Fail(WindowsErrorText(::GetLastError()));
  }
  if (written != size) return Status::Fail("Short pipe write.");
  return Status::Ok();
}

}  // namespace tavrix::platform
