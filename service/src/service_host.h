// Command line, service registration (systemd) and the two ways of running.
#pragma once

#include <string>

namespace tavrix::service {

extern const char kUsageText[];

bool InstallService();
bool UninstallService();
bool StartRegisteredService();
bool StopRegisteredService();
// Runs the server in the foreground until the process ends; the exit code.
int RunConsole();
// Runs as a systemd service: the server on its own thread, SIGTERM taken on
// this (main) thread as the stop control. The exit code.
int RunService();

int ServiceProgramMain(int argc, char** argv);

}  // namespace tavrix::service
