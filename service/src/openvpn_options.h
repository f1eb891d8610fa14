// The allow-list of OpenVPN client options that a profile may use, with the
// argument shapes of each (see docs/engines.md for the table).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tavrix/status.h"

namespace tavrix::service {

// `words` is one parsed profile line (directive first, any leading "--"
// already removed); `inConnection` when it sits in a <connection> block.
Status CheckOpenVpnOption(const std::vector<std::string>& words, bool inConnection,
                          std::size_t lineNumber);

}  // namespace tavrix::service
