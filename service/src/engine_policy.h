// What an engine configuration from a local user may ask of an engine that
// runs as root. Both checks are allow-lists (docs/engines.md lists them) and
// run before anything is stopped, written or started.
#pragma once

#include <string>
#include <string_view>

#include "tavrix/status.h"

namespace tavrix::service {

// Accepts only the client options of the allow-list, key material only as
// inline blocks, and lines the engine reads exactly as this check reads them.
// The error names the directive (or the line) that is refused.
Status CheckOpenVpnProfilePolicy(std::string_view profile);

// The accepted profile written out again from the words the check read, so
// the engine reads exactly what was judged: one directive or block line per
// line in a canonical quoting, without comments, blank lines, a byte-order
// mark or carriage returns, and without the caller's auth-user-pass lines.
// The service's own lines follow: the cipher fallback and retry bound when the
// profile has no such directive, and last the credentials file (backslashes
// written as slashes).
Result<std::string> PrepareOpenVpnProfile(std::string_view profile,
                                          std::string_view credentialsPath);

// Accepts only the objects, keys and values of the document the client
// application builds; a duplicate key at any depth is refused. The error
// names the field.
Status CheckSingBoxConfigPolicy(std::string_view config);

// The accepted document serialised again from the parsed value (strict JSON:
// no comments), so the engine reads exactly what was judged.
Result<std::string> PrepareSingBoxConfig(std::string_view config);

}  // namespace tavrix::service
