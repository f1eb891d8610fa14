// The service's systemd unit. `--install` writes it beside the other system
// units; the Debian package ships the same text, made at build time by
// tavrix_service_unit, so the two cannot differ.
#pragma once

#include <string>

namespace tavrix::service {

// The unit that runs `executable` (a full path) with "--service".
std::string ServiceUnitText(const std::string& executable);

// The state folder of service mode (systemd passes no TAVRIX_ variables, so
// the build's folders apply). Under /var/lib systemd makes it (0700) as the
// unit's StateDirectory; elsewhere --install makes it and the unit names it as
// the one writable path.
std::string ServiceStateFolder();
bool ServiceStateFolderIsSystemd();

}  // namespace tavrix::service
