// The little of systemd the service needs: the sd_notify datagram protocol,
// the "started by systemd" test, and running systemctl.
#pragma once

#include <string>
#include <vector>

#include "tavrix/status.h"

namespace tavrix::platform {

// True when the process was started by systemd (NOTIFY_SOCKET or INVOCATION_ID).
bool StartedBySystemd();
// Sends one state report ("READY=1", "STOPPING=1\nSTATUS=...") to NOTIFY_SOCKET.
// Does nothing when there is no socket.
bool NotifySystemd(const std::string& state);

// Unit folder and systemctl command (TAVRIX_SYSTEMD_UNIT_DIR, TAVRIX_SYSTEMCTL).
std::string SystemdUnitDirectory();
std::string SystemctlCommand();
// Runs systemctl with the arguments and waits; returns its exit code, or -1
// when it could not be run (`error` then holds why).
int RunSystemctl(const std::vector<std::string>& arguments, std::string* error = nullptr);

}  // namespace tavrix::platform
