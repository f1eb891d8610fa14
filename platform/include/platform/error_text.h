#pragma once

#include <cstdint>
#include <string>

namespace tavrix {

// The system's text for an error code (an errno value here), trimmed of trailing
// CR, LF and spaces; "Windows error " + the code in unsigned decimal when the
// system has no text for it. The name is kept from the original design.
std::string WindowsErrorText(std::uint32_t code);

}  // namespace tavrix
