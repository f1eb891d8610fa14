// What an engine configuration from a local user may not ask of an engine that
// runs as root: running programs, reading or writing files at chosen paths,
// opening the machine to others. Checked before anything is written or started.
#pragma once

#include <string_view>

#include "tavrix/status.h"

namespace tavrix::service {

// Refuses script hooks, plugins, files written at chosen paths, key material
// given as a file path instead of inline, and the options the service sets
// itself. The error names the directive.
Status CheckOpenVpnProfilePolicy(std::string_view profile);

// Parses the document and refuses log output files, experimental APIs and
// caches, tor outbounds, file paths in TLS/certificate blocks (and any other
// "*_path" field), local rule sets, inbounds other than tun, services and
// endpoints. The error names the field.
Status CheckSingBoxConfigPolicy(std::string_view config);

}  // namespace tavrix::service
