#include "service_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine_executables.h"
#include "engine_state.h"
#include "pipe_server.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_socket.h"
#include "platform/systemd.h"
#include "runtime.h"
#include "service_log.h"
#include "service_routes.h"
#include "service_unit.h"

namespace tavrix::service {
namespace {

const std::string kUnitFile = std::string(kServiceName) + ".service";

std::string UnitPath() { return JoinPath(platform::SystemdUnitDirectory(), kUnitFile); }

// Whether the unit folder can be used at all (the stand-in for opening the
// service control manager).
bool UnitFolderReachable(std::string& error) {
  struct stat st {};
  const std::string dir = platform::SystemdUnitDirectory();
  if (::stat(dir.c_str(), &st) != 0) {
    error = WindowsErrorText(static_cast<unsigned>(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = WindowsErrorText(ENOTDIR);
    return false;
  }
  return true;
}

bool UnitInstalled() {
  struct stat st {};
  return ::stat(UnitPath().c_str(), &st) == 0;
}

// The unit the Debian package ships counts as registered for --start and
// --stop (tests that name their own unit folder see only that folder).
bool UnitRegistered() {
  if (UnitInstalled()) return true;
  if (std::getenv("TAVRIX_SYSTEMD_UNIT_DIR") != nullptr) return false;
  struct stat st {};
  return ::stat(("/usr/lib/systemd/system/" + kUnitFile).c_str(), &st) == 0;
}

Status WriteUnitFile() {
  return platform::ReplaceFileAtomically(
      UnitPath(), ServiceUnitText(JoinPath(ServiceDirectory(), kServiceExecutable)), 0644);
}

std::atomic<bool> g_serverFinished{false};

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
  std::string error;
  if (!UnitFolderReachable(error)) {
    std::fprintf(stderr, "OpenSCManager failed: %s\n", error.c_str());
    return false;
  }
  const bool existed = UnitInstalled();
  if (!ServiceStateFolderIsSystemd()) {
    // The unit only makes an existing folder writable.
    if (Status s = platform::MakeFolder(ServiceStateFolder(), 0700); !s.ok()) {
      std::fprintf(stderr, "CreateService failed: %s\n", s.error().c_str());
      return false;
    }
  }
  if (Status s = WriteUnitFile(); !s.ok()) {
    std::fprintf(stderr, "CreateService failed: %s\n", s.error().c_str());
    return false;
  }
  const int reload = platform::RunSystemctl({"daemon-reload"});
  const int enable = platform::RunSystemctl({"enable", kUnitFile}, &error);
  if (existed) return true;  // an update: the results of the follow-up calls are not tested
  if (reload != 0 || enable != 0) {
    if (error.empty())
      error = "systemctl exited with code " + std::to_string(enable != 0 ? enable : reload);
    std::fprintf(stderr, "CreateService failed: %s\n", error.c_str());
    return false;
  }
  return true;
}

bool StopRegisteredService() {
  std::string error;
  if (!UnitFolderReachable(error) || !UnitRegistered()) return false;
  return platform::RunSystemctl({"stop", kUnitFile}) == 0;
}

bool StartRegisteredService() {
  std::string error;
  if (!UnitFolderReachable(error) || !UnitRegistered()) return false;
  return platform::RunSystemctl({"start", kUnitFile}) == 0;
}

bool UninstallService() {
  (void)StopRegisteredService();
  std::string error;
  if (!UnitFolderReachable(error)) return false;
  if (!UnitInstalled()) return true;
  (void)platform::RunSystemctl({"disable", kUnitFile});
  if (::unlink(UnitPath().c_str()) != 0) return false;
  (void)platform::RunSystemctl({"daemon-reload"});
  return true;
}

int RunConsole() {
  SetConsoleMode(true);
  auto stop = StopEvent::Create();
  if (!stop.ok()) return 1;
  std::unique_ptr<StopEvent> event(stop.value());
  ServiceLog("Console pipe server started.");
  // Routes a killed run of ours laid and could not take back.
  RemoveServiceRoutes();
  if (Status s = PipeServer(platform::ConsolePipePath(), false, *event); !s.ok()) {
    // Another console server owns the socket: its engine is none of ours.
    std::fprintf(stderr, "%s\n", s.error().c_str());
    return 1;
  }
  StopEngineProcess();
  return 0;
}

int RunService() {
  if (!platform::StartedBySystemd()) {
    std::fprintf(stderr, "--service must be started by systemd.\n");
    return 1;
  }
  // SIGTERM is the stop control: block it everywhere and take it here.
  sigset_t controls;
  sigemptyset(&controls);
  sigaddset(&controls, SIGTERM);
  sigaddset(&controls, SIGINT);
  pthread_sigmask(SIG_BLOCK, &controls, nullptr);

  platform::NotifySystemd("STATUS=Starting");
  auto created = StopEvent::Create();
  if (!created.ok()) {
    platform::NotifySystemd("STATUS=Stopped\nERRNO=" + std::to_string(errno));
    return 1;
  }
  std::unique_ptr<StopEvent> stop(created.value());

  std::thread server([&stop] {
    ServiceLog("Service started.");
    RemoveServiceRoutes();
    // Service mode never gives the path up; the result is always success.
    (void)PipeServer(platform::ServicePipePath(), true, *stop,
                     [] { platform::NotifySystemd("READY=1\nSTATUS=Running"); });
    StopEngineProcess();
    ServiceLog("Service stopped.");
    platform::NotifySystemd("STATUS=Stopped");
    g_serverFinished.store(true);
  });

  const timespec tick{0, 200 * 1000 * 1000};
  while (!g_serverFinished.load()) {
    int sig = sigtimedwait(&controls, nullptr, &tick);
    if (sig == SIGTERM || sig == SIGINT) {
      platform::NotifySystemd("STOPPING=1\nSTATUS=Stopping");
      stop->Signal();
      StopEngineProcess();
    }
  }
  server.join();
  return 0;
}

int ServiceProgramMain(int argc, char** argv) {
  // Writes to a socket whose client has gone must fail, not kill the service.
  ::signal(SIGPIPE, SIG_IGN);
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
