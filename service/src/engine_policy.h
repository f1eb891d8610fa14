// What an engine configuration from a local user may ask of an engine that
// runs as root. Both checks are allow-lists (docs/engines.md lists them) and
// run before anything is stopped, written or started.
#pragma once

#include <string_view>

#include "tavrix/status.h"

namespace tavrix::service {

// Accepts only the client options of the allow-list, key material only as
// inline blocks, and lines the engine reads exactly as this check reads them.
// The error names the directive (or the line) that is refused.
Status CheckOpenVpnProfilePolicy(std::string_view profile);

// Accepts only the objects, keys and values of the document the client
// application builds; a duplicate key at any depth is refused. The error
// names the field.
Status CheckSingBoxConfigPolicy(std::string_view config);

}  // namespace tavrix::service
