#include "engine_state.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/folders.h"
#include "platform/network.h"
#include "runtime.h"
#include "service_log.h"
#include "service_routes.h"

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

struct PidFileEntry {
  pid_t pid = 0;
  unsigned long long startTime = 0;
};

bool ParseNumber(std::string_view text, unsigned long long& out) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != text.npos) {
    return false;
  }
  out = std::strtoull(std::string(text).c_str(), nullptr, 10);
  return true;
}

// "<pid> <start time>". A file of an older service (the pid alone) names no
// start time, so it never matches: such an engine is left alone.
std::optional<PidFileEntry> ReadPidFile() {
  const std::string text = ReadFileTail(RuntimeFilePath(RuntimeFile::kPidFile), 64);
  const auto space = text.find(' ');
  if (space == std::string::npos) return std::nullopt;
  unsigned long long pid = 0;
  PidFileEntry entry;
  if (!ParseNumber(std::string_view(text).substr(0, space), pid) ||
      !ParseNumber(std::string_view(text).substr(space + 1), entry.startTime) || pid <= 1 ||
      pid > INT_MAX) {
    return std::nullopt;
  }
  entry.pid = static_cast<pid_t>(pid);
  return entry;
}

bool IsOurEngineExecutable(const std::string& exe) {
  if (exe.empty()) return false;
  std::vector<std::string> engines;
  {
    std::lock_guard lock(g_lookupMutex);
    if (g_lookup) engines = g_lookup();
  }
  for (const auto& candidate : engines) {
    if (!candidate.empty() && platform::CanonicalPath(candidate) == exe) return true;
  }
  return false;
}

// The pid file may name an engine that a killed service left running. Such a
// process is stopped only when pid, start time and executable all match: a
// pid alone may have been given to any other process since.
bool StopLeftoverEngine() {
  const std::optional<PidFileEntry> entry = ReadPidFile();
  if (!entry) return true;
  // The process handle first: once it is open, a start time and executable
  // read afterwards belong to that very process or show that it is gone.
  auto opened = platform::OpenProcess(entry->pid);
  if (!opened.ok()) return true;  // already gone
  if (platform::ProcessStartTime(entry->pid) != entry->startTime) return true;
  if (!IsOurEngineExecutable(platform::ProcessExecutable(entry->pid))) return true;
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
    t.requestRead = EnvMillis("TAVRIX_REQUEST_READ_MS", t.requestRead);
    return t;
  }();
  return timings;
}

void RegisterEngineProcess(std::shared_ptr<platform::ProcessHandle> process, pid_t pid,
                           const std::string& engine) {
  {
    std::lock_guard lock(StateMutex());
    g_state = EngineSnapshot{std::move(process), pid, engine, {}};
  }
  (void)WriteProtectedFile(RuntimeFilePath(RuntimeFile::kPidFile), PidFileText(pid));
}

std::string PidFileText(pid_t pid) {
  const auto started = platform::ProcessStartTime(pid);
  return std::to_string(pid) + " " + (started ? std::to_string(*started) : std::string("0"));
}

bool IsEngineRunning() {
  {
    std::lock_guard lock(StateMutex());
    if (!g_state.process) return false;
    if (g_state.process->IsRunning()) return true;
    g_state = EngineSnapshot{};
  }
  // An engine that died (killed, crashed) could not take its routes down:
  // the journal names the ones beside its tunnel (those on it went with it).
  RemoveServiceRoutes();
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
    {
      std::lock_guard lock(StateMutex());
      if (g_state.process == process) g_state = EngineSnapshot{};
    }
  } else if (!StopLeftoverEngine()) {
    return false;
  }
  RemoveServiceRoutes();
  for (RuntimeFile file : {RuntimeFile::kCredentials, RuntimeFile::kPidFile,
                           RuntimeFile::kOpenVpnProfile, RuntimeFile::kSingBoxConfig}) {
    ::unlink(RuntimeFilePath(file).c_str());
  }
  return true;
}

void SetEngineDevice(const std::string& device) {
  std::lock_guard lock(StateMutex());
  if (g_state.process) g_state.device = device;
}

std::string EngineDevice() {
  std::lock_guard lock(StateMutex());
  return g_state.device;
}

void MarkEngineConnected() {
  std::lock_guard lock(StateMutex());
  if (g_state.process) g_state.connected = true;
}

bool EngineHasConnected() {
  std::lock_guard lock(StateMutex());
  return g_state.connected;
}

void SetNetworkAway(bool away) {
  std::lock_guard lock(StateMutex());
  if (g_state.process) g_state.networkAway = away;
}

bool IsNetworkAway() {
  std::lock_guard lock(StateMutex());
  return g_state.networkAway;
}

bool SignalEngine(int sig) {
  std::shared_ptr<platform::ProcessHandle> process;
  {
    std::lock_guard lock(StateMutex());
    process = g_state.process;
  }
  return process && process->Signal(sig);
}

bool IsNetworkDeviceUp(const std::string& name) { return platform::NetworkDeviceIsUp(name); }

void SetEngineExecutableLookup(std::function<std::vector<std::string>()> lookup) {
  std::lock_guard lock(g_lookupMutex);
  g_lookup = std::move(lookup);
}

}  // namespace tavrix::service
