#include "pipe_client.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/error_text.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "runner_log.h"
#include "tavrix/frame.h"

namespace tavrix::host {
namespace {

constexpr char kPipeBusy[] = "The VPN service named pipe is busy.";
constexpr char kClosedUnexpectedly[] = "The VPN service closed the pipe unexpectedly.";

// "File not found" in the design's terms: nobody listens on that path.
bool IsNotFound(int err) { return err == ENOENT || err == ECONNREFUSED; }

std::string ErrorText(int err) { return WindowsErrorText(static_cast<std::uint32_t>(err)); }

VpnCallResult Failure(const char* code, std::string message) {
  VpnCallResult r;
  r.errorCode = code;
  r.message = std::move(message);
  return r;
}

// Anyone may make the /tmp fallback folder first and listen there: before a
// request (user name, password, profile) leaves, the folder and the server
// behind a connection must be root's or this user's own.
Status CheckConnected(const std::string& path, int fd) {
  if (Status s = platform::CheckServiceSocketFolder(path); !s.ok()) return s;
  return platform::CheckServicePeer(fd, path);
}

// The failure of an untrusted socket: a clear error, no launch, no retry.
struct Untrusted {
  std::string text;
};

Result<platform::UniqueFd> RefuseUntrusted(const std::string& text) {
  RunnerLog("OpenServicePipe refused: " + text);
  return Status::Fail(text);
}

// Waits for a busy server to take us, re-trying the connect until the deadline.
Result<platform::UniqueFd> WaitForFreeServer(const std::string& path,
                                             std::chrono::milliseconds wait,
                                             std::optional<Untrusted>& untrusted) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    platform::ConnectOutcome outcome = platform::ConnectLocalSocket(path);
    if (outcome.fd.valid()) {
      if (Status s = CheckConnected(path, outcome.fd.get()); !s.ok()) {
        untrusted = Untrusted{s.error()};
        return RefuseUntrusted(s.error());
      }
      return std::move(outcome.fd);
    }
    if (outcome.error != EAGAIN) return Status::Fail(ErrorText(outcome.error));
    if (std::chrono::steady_clock::now() >= deadline) return Status::Fail(ErrorText(ETIMEDOUT));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// One portable-service launch at a time in this process. Calls that find no
// service while another call is launching it wait for that launch and then
// use it instead of starting a second copy.
struct LaunchGate {
  std::mutex mutex;
  std::atomic<std::uint64_t> launches{0};  // completed launches
};

LaunchGate& Gate() {
  static auto* gate = new LaunchGate;  // never destroyed: detached workers may still use it
  return *gate;
}

// Launches the service unless a launch completed since `seen` was read.
Status LaunchOnce(const PipeClientOptions& options, std::uint64_t seen) {
  LaunchGate& gate = Gate();
  std::lock_guard lock(gate.mutex);
  if (gate.launches.load() != seen) return Status::Ok();
  Status launched = LaunchPortableService(options);
  if (launched.ok()) gate.launches.fetch_add(1);
  return launched;
}

}  // namespace

std::string HostDirectory() { return platform::ExecutableDirectory(); }

Status LaunchPortableService(const PipeClientOptions& options) {
  const std::string directory = options.hostDirectory ? *options.hostDirectory : HostDirectory();
  if (directory.empty()) return Status::Fail("Unable to resolve the desktop client directory.");
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += kServiceProgramName;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return Status::Fail("Unable to locate " + path);
  }

  RunnerLog("Launching portable VPN service from " + path);
  platform::SpawnOptions spawn;
  spawn.executable = path;
  spawn.arguments = {"--console"};
  spawn.workingDirectory = directory;
  auto process = platform::SpawnProcess(spawn);
  if (!process.ok()) {
    std::string text =
        std::string("Unable to launch ") + kServiceProgramName + ": " + process.error();
    RunnerLog("Portable VPN service launch failed: " + text);
    return Status::Fail(text);
  }
  // The program runs on after we are gone; a thread of ours collects its exit
  // status should it end while we still run, so no zombie is left behind.
  std::shared_ptr<platform::ProcessHandle> handle = std::move(process.value());
  try {
    std::thread([handle] {
      while (!handle->WaitForExit(std::chrono::hours(24))) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a waiter the program still runs; only its exit status is not collected.
  }
  std::this_thread::sleep_for(options.launchSettle);
  RunnerLog("Portable VPN service launch requested successfully.");
  return Status::Ok();
}

namespace {

Result<platform::UniqueFd> OpenTrustedPipe(const PipeClientOptions& options,
                                           std::optional<Untrusted>& untrusted) {
  const std::vector<std::string> paths =
      options.socketPaths.empty() ? platform::ClientPipePaths() : options.socketPaths;
  bool launchTried = false;
  const std::uint64_t launchesSeen = Gate().launches.load();
  for (int attempt = 1; attempt <= options.attempts; ++attempt) {
    int error = ENOENT;
    std::string errorPath;
    bool haveOther = false;
    for (const auto& path : paths) {
      // A folder that is not ours is refused before any connect, and before
      // a portable service would be started for it.
      if (Status s = platform::CheckServiceSocketFolder(path); !s.ok()) {
        untrusted = Untrusted{s.error()};
        return RefuseUntrusted(s.error());
      }
      platform::ConnectOutcome outcome = platform::ConnectLocalSocket(path);
      if (outcome.fd.valid()) {
        if (Status s = CheckConnected(path, outcome.fd.get()); !s.ok()) {
          untrusted = Untrusted{s.error()};
          return RefuseUntrusted(s.error());
        }
        return std::move(outcome.fd);
      }
      // The first error that is not "nobody there" speaks for the attempt.
      if (!haveOther) {
        error = outcome.error;
        errorPath = path;
        haveOther = !IsNotFound(outcome.error);
      }
    }
    RunnerLog("OpenServicePipe attempt=" + std::to_string(attempt) +
              " error=" + std::to_string(error) + " " + ErrorText(error));
    if (IsNotFound(error)) {
      if (!launchTried) {
        launchTried = true;
        if (Status s = LaunchOnce(options, launchesSeen); !s.ok()) return s;
      } else {
        std::this_thread::sleep_for(options.retryDelay);
      }
      continue;
    }
    if (error == EAGAIN) {
      auto waited = WaitForFreeServer(errorPath, options.busyWait, untrusted);
      if (!waited.ok()) return Status::Fail(waited.error());
      return std::move(waited.value());
    }
    return Status::Fail(ErrorText(error));
  }
  return Status::Fail(kPipeBusy);
}

}  // namespace

Result<platform::UniqueFd> OpenServicePipe(const PipeClientOptions& options) {
  std::optional<Untrusted> untrusted;
  return OpenTrustedPipe(options, untrusted);
}

VpnCallResult SendVpnServiceRequest(const protocol::ServiceRequest& request,
                                    const PipeClientOptions& options) {
  RunnerLog("SendVpnServiceRequest command=" + request.command +
            " node_id=" + std::to_string(request.nodeId));

  std::optional<Untrusted> untrusted;
  auto pipe = OpenTrustedPipe(options, untrusted);
  if (!pipe.ok()) {
    RunnerLog("SendVpnServiceRequest failed to open pipe: " + pipe.error());
    if (untrusted) return Failure("VPN_SERVICE_UNTRUSTED", untrusted->text);
    return Failure("VPN_SERVICE_UNAVAILABLE", "TavrixVpnSvc is not running: " + pipe.error());
  }
  platform::UniqueFd fd = std::move(pipe.value());

  const std::string body = protocol::EncodeRequest(request);
  if (!protocol::FitsInFrame(body.size())) {
    RunnerLog("SendVpnServiceRequest payload too large.");
    return Failure("VPN_PAYLOAD_TOO_LARGE", "VPN request is larger than the service limit.");
  }

  // Length and body are two writes, as the service reads them.
  const auto length = protocol::FrameHeader(body.size());
  Status written = platform::WriteAll(fd.get(), length.data(), length.size());
  if (written.ok() && !body.empty())
    written = platform::WriteAll(fd.get(), body.data(), body.size());
  if (!written.ok()) {
    RunnerLog("SendVpnServiceRequest write failed: " + written.error());
    return Failure("VPN_PIPE_WRITE_FAILED", written.error());
  }

  protocol::FrameReader response;
  std::string chunk;
  while (response.Missing() > 0) {
    chunk.resize(response.Missing());
    if (Status s = platform::ReadExact(fd.get(), chunk.data(), chunk.size(), kClosedUnexpectedly);
        !s.ok()) {
      RunnerLog(std::string("SendVpnServiceRequest read ") +
                (response.HasHeader() ? "body" : "size") + " failed: " + s.error());
      return Failure("VPN_PIPE_READ_FAILED", s.error());
    }
    response.Append(chunk.data(), chunk.size());
    if (response.TooLarge()) {
      RunnerLog("SendVpnServiceRequest response too large.");
      return Failure("VPN_RESPONSE_TOO_LARGE",
                     "VPN service response is larger than the client limit.");
    }
  }
  fd.reset();

  protocol::ServiceResponse decoded;
  if (Status s = protocol::DecodeResponse(response.Body(), decoded); !s.ok()) {
    RunnerLog("SendVpnServiceRequest decode failed: " + s.error());
    return Failure("VPN_BAD_RESPONSE", s.error());
  }
  VpnCallResult result;
  result.ok = decoded.ok;
  result.errorCode = decoded.ok ? "" : "VPN_SERVICE_ERROR";
  result.status = decoded.status;
  result.message = decoded.message;
  RunnerLog("SendVpnServiceRequest response ok=" + std::string(decoded.ok ? "true" : "false") +
            " status=" + decoded.status + " message=" + decoded.message);
  return result;
}

}  // namespace tavrix::host
