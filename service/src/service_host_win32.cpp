// Command line, registration with the service control manager and the two
// ways of running on Windows.
#include <cstdio>
#include <memory>

#include "engine_executables.h"
#include "engine_state.h"
#include "pipe_server_win32.h"
#include "platform/named_pipe.h"
#include "platform/security.h"
#include "platform/service_manager.h"
#include "runtime.h"
#include "service_host.h"
#include "service_log.h"
#include "text_helpers.h"

namespace tavrix::service {
namespace {

// Set by PrepareService and read by RunServiceServer and StopControl; it stays null until the
// event is created, which is why StopControl checks it.
StopEvent* g_stop = nullptr;  // the service's, created by ServiceMain

// Prints the error to stderr, so install and uninstall failures show a message, unlike start and
// stop.
bool Report(const Status& status) {
  if (!status.ok()) std::fprintf(stderr, "%s\n", status.error().c_str());
  return status.ok();
}

// Returns false without a log line when the stop event cannot be created.
bool PrepareService() {
  auto created = StopEvent::Create();
  if (!created.ok()) return false;
  g_stop = created.value();
  ServiceLog("Service started.");
  return true;
}

// PipeServer runs until g_stop is signalled; the engine process is stopped only after the server
// has returned.
void RunServiceServer() {
  (void)PipeServer(platform::ServicePipeName(), *g_stop);
  StopEngineProcess();
  ServiceLog("Service stopped.");
}

// Signals the event that PipeServer waits on, and also stops the engine at once instead of leaving
// that to RunServiceServer.
void StopControl() {
  if (g_stop != nullptr) g_stop->Signal();
  StopEngineProcess();
}

}  // namespace

const char kUsageText[] =
    "TavrixVpnSvc commands:\n"
    "  --install    Register the Windows service\n"
    "  --uninstall  Stop and remove the Windows service\n"
    "  --start      Start the registered service\n"
    "  --stop       Stop the registered service\n"
    "  --console    Run the pipe server in the current console\n"
    "  --service    Run as a Windows service\n";

bool InstallService() {
  // The registered command is the quoted path of the executable in the service folder followed by
  // " --service", so the manager starts it through RunService.
  const std::string commandLine =
      QuoteArgument(JoinPath(ServiceDirectory(), std::string(kServiceExecutable) + ".exe")) +
      " --service";
  return Report(platform::InstallWindowsService(
      {kServiceName, kServiceDisplayName, kServiceDescription}, commandLine));
}

bool UninstallService() { return Report(platform::UninstallWindowsService(kServiceName)); }

// Failures to open the manager or the service end in 1 without a message.
bool StartRegisteredService() { return platform::StartWindowsService(kServiceName).ok(); }
bool StopRegisteredService() { return platform::StopWindowsService(kServiceName).ok(); }

int RunConsole() {
  // Returns 1 when the stop event cannot be created; the unique_ptr owns the event until the
  // function returns.
  SetConsoleMode(true);
  auto created = StopEvent::Create();
  if (!created.ok()) return 1;
  std::unique_ptr<StopEvent> stop(created.value());
  ServiceLog("Console pipe server started.");
  (void)PipeServer(platform::ServicePipeName(), *stop);
  StopEngineProcess();
  return 0;
}

int RunService() {
  platform::SetProtectedFileDescriptor(true);
  platform::ServiceCallbacks callbacks;
  callbacks.prepare = &PrepareService;
  callbacks.run = &RunServiceServer;
  callbacks.stop = &StopControl;
  return platform::RunServiceDispatcher(kServiceName, callbacks).ok() ? 0 : 1;
}

int ServiceProgramMain(int argc, char** argv) {
  // The engine lookup is installed before any command runs; only argv[1] is read, and a missing or
  // unknown command prints the usage and exits with 0.
  InstallEngineExecutableLookup();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--install") return InstallService() ? 0 : 1;
  if (command == "--uninstall") return UninstallService() ? 0 : 1;
  if (command == "--start") return StartRegisteredService() ? 0 : 1;
  if (command == "--stop") return StopRegisteredService() ? 0 : 1;
  if (command == "--console") return RunConsole();
  if (command == "--service") return RunService();
  std::fputs(kUsageText, stdout);
  return 0;
}

}  // namespace tavrix::service
