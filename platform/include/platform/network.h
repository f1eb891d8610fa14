// The machine's network devices.
#pragma once

#include <string>

namespace tavrix::platform {

// Whether a network device of this name exists here and is up.
bool NetworkDeviceIsUp(const std::string& name);

}  // namespace tavrix::platform
