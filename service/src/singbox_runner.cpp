// Validates and starts sing-box for a start request and follows it until the
// tunnel is up.
#include "singbox_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine_policy.h"
#include "engine_state.h"
#include "log_watch.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "probes.h"
#include "runtime.h"
#include "service_log.h"

namespace tavrix::service {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;

// The characters LooksLikeJsonObject treats as blank at either end of the text.
constexpr char kBlanks[] = " \t\r\n";
constexpr char kSingBoxNotFound[] =
    "sing-box was not found: it is looked for in the service's sing-box folder, "
    "/usr/bin/sing-box and /usr/local/bin/sing-box.";

// A refusal reply built from false, "error" and the message; the successful reply at the end of
// StartSingBox uses true and "connected" instead.
ServiceResponse Failure(std::string message) { return {false, "error", std::move(message)}; }

// Creates (or empties) a log the engine writes into: 0600, never through a symlink.
Status CreateEmptyLog(const std::string& path) {
  auto file = platform::CreateProtectedFile(path);
  if (!file.ok()) return Status::Fail(file.error());
  return Status::Ok();
}

// Runs sing-box with `command` ("check" or "run") and "-c configPath", from the executable's own
// folder. Both output streams go to `logPath` in append mode, so the file emptied just before
// collects everything the engine prints.
Result<std::unique_ptr<platform::ProcessHandle>> LaunchSingBox(const std::string& executable,
                                                               const char* command,
                                                               const std::string& configPath,
                                                               const std::string& logPath) {
  platform::SpawnOptions options;
  options.executable = executable;
  options.arguments = {command, "-c", configPath};
  options.workingDirectory = DirectoryOf(executable);
  options.stdoutPath = logPath;
  options.stderrPath = logPath;
  options.appendOutput = true;
  return platform::SpawnProcess(options);
}

}  // namespace

// A cheap shape test before the real parse. "  {\"a\":1}\n" passes, "" and "   " fail because they
// have no non-blank character, and "{]}" passes, leaving real parsing to PrepareSingBoxConfig.
bool LooksLikeJsonObject(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return false;
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text[first] == '{' && text[last] == '}';
}

std::vector<std::string> SingBoxSearchList(const std::string& serviceDirectory) {
  // After our own folder, where the sing-box project's Debian package and a
  // manual install put it.
  const std::string exe = std::string("sing-box") + platform::kExecutableSuffix;
  // For a service folder D the order is D/sing-box/<exe>, then D/<exe>, then the platform's system
  // engine paths. FindSingBoxExecutable takes the first that exists.
  std::vector<std::string> list = {JoinPath(JoinPath(serviceDirectory, "sing-box"), exe),
                                   JoinPath(serviceDirectory, exe)};
  for (std::string& path : platform::SystemEnginePaths("sing-box")) list.push_back(std::move(path));
  return list;
}

std::string FindSingBoxExecutable() {
  return FindFirstExisting(SingBoxSearchList(ServiceDirectory()));
}

// Runs "sing-box check" on the written file within Timings().checkTimeout. A run that takes longer
// is terminated and reported as timed out. A non-zero exit returns the tail of the check log, read
// with a 4096 limit, so the engine's own complaint reaches the caller.
Status CheckSingBoxConfig(const std::string& executable, const std::string& configPath) {
  const std::string logPath = RuntimeFilePath(RuntimeFile::kValidationLog);
  if (Status s = CreateEmptyLog(logPath); !s.ok()) {
    return Status::Fail("Unable to create sing-box check log: " + s.error());
  }
  auto launched = LaunchSingBox(executable, "check", configPath, logPath);
  if (!launched.ok())
    return Status::Fail("Unable to validate sing-box config: " + launched.error());
  platform::ProcessHandle& check = *launched.value();

  Status result = Status::Ok();
  if (!check.WaitForExit(Timings().checkTimeout)) {
    check.Terminate(std::chrono::milliseconds(0), Timings().stopTimeout);
    result = Status::Fail("sing-box config check timed out.");
  } else if (check.exitCode() != 0) {
    result = Status::Fail("sing-box config check failed.\n" + ReadFileTail(logPath, 4096));
  }
  ::unlink(logPath.c_str());
  return result;
}

// The texts WaitForEngineLog is given to judge the run log, along with the two messages used when
// the wait ends by timeout or by the engine exiting.
EngineLogMarkers SingBoxMarkers() {
  EngineLogMarkers markers;
  markers.logPath = RuntimeFilePath(RuntimeFile::kSingBoxLog);
  markers.form = EngineLogForm::kSingBox;
  markers.success = {"sing-box started"};
  // FATAL and PANIC lines fail whatever they say.
  markers.failure = {"start service:", "create tun interface:"};
  markers.timeoutText = "Timed out waiting for sing-box to connect.";
  markers.exitText = "sing-box exited before connecting.";
  return markers;
}

Status WaitForSingBox(pid_t enginePid) { return WaitForEngineLog(SingBoxMarkers(), enginePid); }

// Each step must pass before the next one runs. The document is vetted before the running engine
// is stopped, so a refused request leaves the current tunnel alone. After the config is written,
// each failure removes that file again. Once sing-box runs, a failed wait or probe stops it again.
ServiceResponse StartSingBox(const ServiceRequest& request) {
  if (request.config.empty()) return Failure("sing-box configuration is empty.");
  if (!LooksLikeJsonObject(request.config))
    return Failure("sing-box configuration is not valid JSON.");
  // Checked before anything is stopped or written: a refused document changes
  // nothing. The engine reads the checked document, never the caller's text.
  auto prepared = PrepareSingBoxConfig(request.config);
  if (!prepared.ok()) return Failure(prepared.error());
  if (!StopEngineProcess()) return Failure("The previous VPN process could not be stopped.");
  if (Status s = CreateRuntimeDirectory(); !s.ok()) {
    return Failure("Unable to create VPN runtime directory: " + s.error());
  }

  const std::string configPath = RuntimeFilePath(RuntimeFile::kSingBoxConfig);
  const std::string logPath = RuntimeFilePath(RuntimeFile::kSingBoxLog);
  if (Status s = WriteProtectedFile(configPath, prepared.value()); !s.ok()) {
    return Failure("Unable to write sing-box config file: " + s.error());
  }
  const std::string executable = FindSingBoxExecutable();
  if (executable.empty()) {
    ::unlink(configPath.c_str());
    return Failure(kSingBoxNotFound);
  }
  if (Status s = CheckSingBoxConfig(executable, configPath); !s.ok()) {
    ::unlink(configPath.c_str());
    return Failure(s.error());
  }
  ::unlink(logPath.c_str());
  if (Status s = CreateEmptyLog(logPath); !s.ok()) {
    ::unlink(configPath.c_str());
    return Failure("Unable to create sing-box log: " + s.error());
  }
  auto launched = LaunchSingBox(executable, "run", configPath, logPath);
  if (!launched.ok()) {
    ::unlink(configPath.c_str());
    return Failure("Unable to start sing-box.exe: " + launched.error());
  }
  std::shared_ptr<platform::ProcessHandle> process(std::move(launched.value()));
  const pid_t pid = process->pid();
  // The engine is registered before the wait because the failure paths below stop it through
  // StopEngineProcess, which takes no handle.
  RegisterEngineProcess(process, pid, "sing_box");
  ServiceLog("sing-box started for node " + std::to_string(request.nodeId) +
             " protocol=" + LogField(request.protocol));

  // "connected" is returned only after the wait on the log succeeds and ProbeTunnel also passes.
  if (Status s = WaitForSingBox(pid); !s.ok()) {
    StopEngineProcess();
    return Failure(s.error());
  }
  if (!ProbeTunnel()) {
    StopEngineProcess();
    return Failure("sing-box started, but tunnel connectivity checks failed.");
  }
  return {true, "connected", "sing-box connected."};
}

}  // namespace tavrix::service
