#include "engine_state.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "runtime.h"

namespace tavrix::service {
namespace {

EngineSnapshot g_state;  // guarded by StateMutex()
std::mutex g_lookupMutex;
std::function<std::vector<std::string>()> g_lookup;

std::chrono::milliseconds EnvMillis(const char* name, std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) return fallback;
  return std::chrono::milliseconds(value);
}

std::string CanonicalPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// The pid file may name an engine that a killed service left running. Such a
// process is stopped only when it is verifiably one of our engine executables.
bool StopLeftoverEngine() {
  std::string text = ReadFileTail(RuntimeFilePath(RuntimeFile::kPidFile), 32);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return true;
  long long pid = std::strtoll(text.c_str(), nullptr, 10);
  if (pid <= 1 || pid > INT_MAX) return true;
  std::string exe = platform::ProcessExecutable(static_cast<pid_t>(pid));
  if (exe.empty()) return true;

  std::vector<std::string> engines;
  {
    std::lock_guard lock(g_lookupMutex);
    if (g_lookup) engines = g_lookup();
  }
  bool ours = false;
  for (const auto& candidate : engines) {
    if (!candidate.empty() && CanonicalPath(candidate) == exe) ours = true;
  }
  if (!ours) return true;

  auto opened = platform::OpenProcess(static_cast<pid_t>(pid));
  if (!opened.ok()) return true;  // already gone
  const auto bound = Timings().stopTimeout;
  if (opened.value()->Terminate(bound * 3 / 5, bound)) return true;
  ServiceLog("VPN process did not stop within 5 seconds.");
  return false;
}

}  // namespace

std::mutex& OperationMutex() {
  static std::mutex m;
  return m;
}

std::mutex& StateMutex() {
  static std::mutex m;
  return m;
}

const EngineTimings& Timings() {
  static const EngineTimings timings = [] {
    EngineTimings t;
    t.stopTimeout = EnvMillis("TAVRIX_ENGINE_STOP_MS", t.stopTimeout);
    t.startWait = EnvMillis("TAVRIX_ENGINE_WAIT_MS", t.startWait);
    t.checkTimeout = EnvMillis("TAVRIX_ENGINE_CHECK_MS", t.checkTimeout);
    t.pollInterval = EnvMillis("TAVRIX_ENGINE_POLL_MS", t.pollInterval);
    return t;
  }();
  return timings;
}

void RegisterEngineProcess(std::shared_ptr<platform::ProcessHandle> process, pid_t pid,
                           const std::string& engine) {
  {
    std::lock_guard lock(StateMutex());
    g_state = EngineSnapshot{std::move(process), pid, engine};
  }
  (void)WriteProtectedFile(RuntimeFilePath(RuntimeFile::kPidFile), std::to_string(pid));
}

bool IsEngineRunning() {
  std::lock_guard lock(StateMutex());
  if (!g_state.process) return false;
  if (g_state.process->IsRunning()) return true;
  g_state = EngineSnapshot{};
  return false;
}

std::string RegisteredEngineName() {
  std::lock_guard lock(StateMutex());
  return g_state.engine;
}

bool StopEngineProcess() {
  std::shared_ptr<platform::ProcessHandle> process;
  {
    std::lock_guard lock(StateMutex());
    process = g_state.process;
  }
  if (process) {
    const auto bound = Timings().stopTimeout;
    // SIGTERM lets the engine take its routes and device down; SIGKILL follows
    // when it has not gone after most of the bound.
    if (!process->Terminate(bound * 3 / 5, bound)) {
      ServiceLog("VPN process did not stop within 5 seconds.");
      return false;
    }
    std::lock_guard lock(StateMutex());
    if (g_state.process == process) g_state = EngineSnapshot{};
  } else if (!StopLeftoverEngine()) {
    return false;
  }
  for (RuntimeFile file : {RuntimeFile::kCredentials, RuntimeFile::kPidFile,
                           RuntimeFile::kOpenVpnProfile, RuntimeFile::kSingBoxConfig}) {
    ::unlink(RuntimeFilePath(file).c_str());
  }
  return true;
}

void SetEngineExecutableLookup(std::function<std::vector<std::string>()> lookup) {
  std::lock_guard lock(g_lookupMutex);
  g_lookup = std::move(lookup);
}

}  // namespace tavrix::service
