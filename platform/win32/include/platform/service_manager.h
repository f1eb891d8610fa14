// The service control manager: registration, start and stop of the service,
// and the dispatcher, service main and control handler of a running service.
#pragma once

#include <string>

#include "tavrix/status.h"

namespace tavrix::platform {

struct ServiceNames {
  std::string name;         // "TavrixVpnSvc"
  std::string displayName;  // "Tavrix VPN Service"
  std::string description;
};

// CreateService (automatic start, own process, LocalSystem) or, when it
// exists, ChangeServiceConfig to the new command line. Failures name the call:
// "OpenSCManager failed: <text>" / "CreateService failed: <text>".
Status InstallWindowsService(const ServiceNames& names, const std::string& commandLine);
// Stops (not waiting) and deletes; a service that does not exist is success.
Status UninstallWindowsService(const std::string& name);
// Success when started or already running.
Status StartWindowsService(const std::string& name);
// Success when the stop was accepted or the service is not active.
Status StopWindowsService(const std::string& name);

// What a running service does: `run` runs the server until `stop` was called
// (on the dispatcher's thread) and returns; both get the service's status
// reports (START_PENDING, RUNNING, STOP_PENDING, STOPPED) from here.
struct ServiceCallbacks {
  // Creates what the service needs before it reports RUNNING; false: STOPPED
  // with the last error.
  bool (*prepare)() = nullptr;
  void (*run)() = nullptr;
  // The stop control, on the dispatcher's thread.
  void (*stop)() = nullptr;
};
// Hands the calling thread to the service control dispatcher; fails (for
// example when not started by the service control manager) with the text.
Status RunServiceDispatcher(const std::string& name, const ServiceCallbacks& callbacks);

}  // namespace tavrix::platform
