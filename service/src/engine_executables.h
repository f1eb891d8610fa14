// Which engine executables this machine has, for the engines request and
// for recognising an engine a killed service left running.
#pragma once

#include <string>
#include <vector>

namespace tavrix::service {

// Wire names ("openvpn", "sing_box") of the engines whose executable is found
// now, in that order.
std::vector<std::string> InstalledEngines();

// Tells the engine record which executables are ours, so that an engine left
// running by a killed service is recognised and stopped. Called once at start-up.
void InstallEngineExecutableLookup();

}  // namespace tavrix::service
