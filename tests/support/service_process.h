// Runs the real service binary in console mode on a private socket and
// runtime folder, and talks to it the way the desktop host does.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "child_process.h"
#include "tavrix/protocol.h"
#include "tavrix/status.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace tavrix::test {

// Path of the service binary: $TAVRIX_SERVICE_BINARY (set by CTest).
std::string ServiceBinary();

class ServiceProcess {
 public:
  // Starts `binary <mode>` ("--console" or "--service") with TAVRIX_PIPE_PATH,
  // XDG_DATA_HOME and TAVRIX_PROGRAMDATA in `root` plus `extraEnv`, and waits
  // until its socket accepts connections.
  explicit ServiceProcess(const std::string& root, std::map<std::string, std::string> extraEnv = {},
                          const std::string& binary = ServiceBinary(),
                          const std::string& mode = "--console");
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  const std::string& socketPath() const { return socketPath_; }
  std::string runtimeDir() const { return root_ + (console_ ? "/TavrixVpnDebug" : "/TavrixVpn"); }
  std::string serviceLog() const;
  pid_t pid() const { return child_->pid(); }

 private:
  std::string root_;
  std::string socketPath_;
  bool console_ = true;
  std::unique_ptr<ChildProcess> child_;
};

// One request/response exchange over a fresh connection.
Result<protocol::ServiceResponse> Exchange(const std::string& socketPath,
                                           const protocol::ServiceRequest& request);
// Sends raw bytes (header and body as given) and returns the raw response body.
Result<std::string> ExchangeRaw(const std::string& socketPath, const std::string& bytes);

}  // namespace tavrix::test
