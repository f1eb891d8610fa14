// The service control manager.
#include <windows.h>

#include <mutex>

#include "platform/error_text.h"
#include "platform/service_manager.h"
#include "platform/text.h"

namespace tavrix::platform {
namespace {

// Owns one SC_HANDLE. Copying is deleted so the handle is closed exactly once, when it goes out of
// scope.
struct ScHandle {
  SC_HANDLE h = nullptr;
  explicit ScHandle(SC_HANDLE handle) : h(handle) {}
  ~ScHandle() {
    if (h != nullptr) ::CloseServiceHandle(h);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
};

// Gives text such as "OpenSCManager failed: " followed by the system's message. It must be called
// before another API call resets the last error.
Status Failed(const char* call) {
  return Status::Fail(std::string(call) + " failed: " + WindowsErrorText(::GetLastError()));
}

void SetDescription(SC_HANDLE service, const std::string& description) {
  std::wstring text = Utf8ToWide(description);
  // info points into text, which lives until the call returns. A failed ChangeServiceConfig2W is
  // ignored.
  SERVICE_DESCRIPTIONW info{text.data()};
  ::ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &info);
}

// The running service: its name, callbacks, status handle and record.
std::wstring g_name;
// Shared state: RunServiceDispatcher fills g_name and g_callbacks before dispatching, and
// ServiceMain and ControlHandler read them on threads the service control manager starts.
// g_statusMutex serializes every status report.
ServiceCallbacks g_callbacks;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status{};
std::mutex g_statusMutex;

// The checkpoint is always 0. The wait hint tells the service control manager how many
// milliseconds the pending state may last.
void Report(DWORD state, DWORD accepted, DWORD exitCode, DWORD waitHint) {
  std::lock_guard lock(g_statusMutex);
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = accepted;
  g_status.dwWin32ExitCode = exitCode;
  g_status.dwServiceSpecificExitCode = 0;
  g_status.dwCheckPoint = 0;
  g_status.dwWaitHint = waitHint;
  ::SetServiceStatus(g_statusHandle, &g_status);
}

// Handles only stop requests; any other control returns NO_ERROR with no change in status. A stop
// reports STOP_PENDING before calling the stop callback, and ServiceMain reports STOPPED once run
// returns.
DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  if (control != SERVICE_CONTROL_STOP) return NO_ERROR;
  Report(SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP, NO_ERROR, 5000);
  if (g_callbacks.stop != nullptr) g_callbacks.stop();
  return NO_ERROR;
}

// Order: register the control handler, report START_PENDING, run prepare, report RUNNING, run,
// then report STOPPED. Without a status handle nothing can be reported, so it returns at once.
void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_statusHandle = ::RegisterServiceCtrlHandlerExW(g_name.c_str(), ControlHandler, nullptr);
  if (g_statusHandle == nullptr) return;
  Report(SERVICE_START_PENDING, 0, NO_ERROR, 3000);
  if (g_callbacks.prepare != nullptr && !g_callbacks.prepare()) {
    // A failed prepare stops the service with the thread's last error at that moment as its exit
    // code.
    Report(SERVICE_STOPPED, 0, ::GetLastError(), 0);
    return;
  }
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, NO_ERROR, 0);
  if (g_callbacks.run != nullptr) g_callbacks.run();
  Report(SERVICE_STOPPED, 0, NO_ERROR, 0);
}

}  // namespace

Status InstallWindowsService(const ServiceNames& names, const std::string& commandLine) {
  ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (manager.h == nullptr) return Failed("OpenSCManager");
  const std::wstring name = Utf8ToWide(names.name);
  const std::wstring display = Utf8ToWide(names.displayName);
  const std::wstring binary = Utf8ToWide(commandLine);
  ScHandle service(::CreateServiceW(manager.h, name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                    SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
  if (service.h != nullptr) {
    SetDescription(service.h, names.description);
    return Status::Ok();
  }
  // If the service already exists, its start type, binary path, display name and description are
  // updated. Errors from opening or changing it are ignored, and the result is still Ok.
  if (::GetLastError() != ERROR_SERVICE_EXISTS) return Failed("CreateService");
  ScHandle existing(::OpenServiceW(manager.h, name.c_str(), SERVICE_ALL_ACCESS));
  if (existing.h != nullptr) {
    ::ChangeServiceConfigW(existing.h, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE,
                           binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           display.c_str());
    SetDescription(existing.h, names.description);
  }
  return Status::Ok();
}

Status StopWindowsService(const std::string& name) {
  ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.h == nullptr) return Failed("OpenSCManager");
  ScHandle service(
      ::OpenServiceW(manager.h, Utf8ToWide(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (service.h == nullptr) return Failed("OpenService");
  SERVICE_STATUS status{};
  // Only sends the stop request and does not wait for the service to stop. A service that is not
  // running counts as stopped.
  if (::ControlService(service.h, SERVICE_CONTROL_STOP, &status) ||
      ::GetLastError() == ERROR_SERVICE_NOT_ACTIVE) {
    return Status::Ok();
  }
  return Failed("ControlService");
}

Status StartWindowsService(const std::string& name) {
  ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.h == nullptr) return Failed("OpenSCManager");
  ScHandle service(
      ::OpenServiceW(manager.h, Utf8ToWide(name).c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
  if (service.h == nullptr) return Failed("OpenService");
  // A service that is already running counts as started.
  if (::StartServiceW(service.h, 0, nullptr) || ::GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) {
    return Status::Ok();
  }
  return Failed("StartService");
}

// The stop result is ignored so a running service can still be deleted. A service that does not
// exist counts as removed.
Status UninstallWindowsService(const std::string& name) {
  (void)StopWindowsService(name);
  ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (manager.h == nullptr) return Failed("OpenSCManager");
  ScHandle service(::OpenServiceW(manager.h, Utf8ToWide(name).c_str(), DELETE));
  if (service.h == nullptr) {
    if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return Status::Ok();
    return Failed("OpenService");
  }
  if (!::DeleteService(service.h)) return Failed("DeleteService");
  return Status::Ok();
}

Status RunServiceDispatcher(const std::string& name, const ServiceCallbacks& callbacks) {
  g_name = Utf8ToWide(name);
  g_callbacks = callbacks;
  // The entry points into g_name, which is global and outlives the dispatcher.
  // StartServiceCtrlDispatcherW blocks until the service has stopped.
  SERVICE_TABLE_ENTRYW table[] = {{g_name.data(), ServiceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) return Failed("StartServiceCtrlDispatcher");
  return Status::Ok();
}

}  // namespace tavrix::platform
