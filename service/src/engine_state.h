// The one engine process the service runs, and the operations that register,
// test and stop it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tavrix::service {

// Held for the whole of a start or a stop request.
std::mutex& OperationMutex();
// Held only while reading or replacing the engine record.
std::mutex& StateMutex();

// Time bounds of the service. The defaults are the product's values;
// TAVRIX_ENGINE_STOP_MS, TAVRIX_ENGINE_WAIT_MS, TAVRIX_ENGINE_CHECK_MS,
// TAVRIX_ENGINE_POLL_MS and TAVRIX_REQUEST_READ_MS shorten them for tests.
struct EngineTimings {
  std::chrono::milliseconds stopTimeout{5000};
  std::chrono::milliseconds startWait{90000};
  std::chrono::milliseconds checkTimeout{15000};
  std::chrono::milliseconds pollInterval{500};
  // A connection's whole request must arrive within this.
  std::chrono::milliseconds requestRead{10000};
};
const EngineTimings& Timings();

struct EngineSnapshot {
  std::shared_ptr<platform::ProcessHandle> process;
  pid_t pid = 0;
  std::string engine;
  std::string device;
  bool connected = false;    // the tunnel came up at least once
  bool networkAway = false;  // no network under the tunnel for now
};

// Records the engine and writes the pid file: "<pid> <start time>", the start
// time being field 22 of /proc/<pid>/stat.
void RegisterEngineProcess(std::shared_ptr<platform::ProcessHandle> process, pid_t pid,
                           const std::string& engine);
// The pid file's text for a process.
std::string PidFileText(pid_t pid);
bool IsEngineRunning();
// Name of the registered engine ("" when none).
std::string RegisteredEngineName();
// True when no engine is left running; the runtime files are removed then.
bool StopEngineProcess();

// The tunnel device the running engine reported ("" when none); cleared with
// the engine record.
void SetEngineDevice(const std::string& device);
std::string EngineDevice();
// The tunnel came up once: from then on a restart of the engine is a
// reconnection, not a first attempt. Cleared with the engine record.
void MarkEngineConnected();
bool EngineHasConnected();
// Set while the network under the running tunnel is gone (no default route
// beside the tunnel); cleared with the engine record.
void SetNetworkAway(bool away);
bool IsNetworkAway();
// Sends a signal to the running engine; false when none runs or it failed.
bool SignalEngine(int sig);

// Whether a network device of this name exists here and is up.
bool IsNetworkDeviceUp(const std::string& name);

// Executables the service launches as engines. An engine left behind by an
// earlier service run is stopped only when the pid file's pid and start time
// name it and its executable is one of these.
void SetEngineExecutableLookup(std::function<std::vector<std::string>()> lookup);

}  // namespace tavrix::service
