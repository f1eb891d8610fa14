/*
 * Reports which engines are present by probing each engine's executable lookup, and gives the
 * engine record a lookup of their full paths.
 */
#include "engine_executables.h"

#include "engine_state.h"
#include "openvpn_runner.h"
#include "singbox_runner.h"

namespace tavrix::service {

std::vector<std::string> InstalledEngines() {
  std::vector<std::string> engines;
  if (!FindOpenVpnExecutable().empty()) engines.emplace_back("openvpn");
  if (!FindSingBoxExecutable().empty()) engines.emplace_back("sing_box");
  return engines;
}

void InstallEngineExecutableLookup() {
  // The lambda probes again each time it is called, so the paths reflect the machine at that
  // moment.
  SetEngineExecutableLookup([] {
    std::vector<std::string> engines;
    if (std::string path = FindOpenVpnExecutable(); !path.empty()) engines.push_back(path);
    if (std::string path = FindSingBoxExecutable(); !path.empty()) engines.push_back(path);
    return engines;
  });
}

}  // namespace tavrix::service
