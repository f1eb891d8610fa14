// tavrix_service_unit EXECUTABLE OUTPUT: writes the service's systemd unit for
// the service installed at EXECUTABLE (the text `--install` writes) to OUTPUT.
// The build runs it for the unit the Debian package ships.
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "service_unit.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] != '/') {
    std::fputs("usage: tavrix_service_unit /full/path/of/TavrixVpnSvc OUTPUT\n", stderr);
    return 2;
  }
  const tavrix::Status written = tavrix::platform::ReplaceFileAtomically(
      argv[2], tavrix::service::ServiceUnitText(argv[1]), 0644);
  if (!written.ok()) {
    std::fprintf(stderr, "tavrix_service_unit: %s: %s\n", argv[2], written.error().c_str());
    return 1;
  }
  return 0;
}
