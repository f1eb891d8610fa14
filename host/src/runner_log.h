// The host's own log of its exchanges with the VPN service.
#pragma once

#include <string>

namespace tavrix::host {

// <ProgramData base>/TavrixVpn/runner.log when that folder can be created and
// the file opened for appending, else <LocalAppData base>/TavrixVpn/runner.log.
std::string RunnerLogPath();

// Appends "[YYYY-MM-DD hh:mm:ss] " + message + CR LF. Failures drop the line.
// Safe to call from several threads: each line is one append.
void RunnerLog(const std::string& message);

}  // namespace tavrix::host
