// Validates and starts sing-box for a start request and follows it until the
// tunnel is up, and the parts of that run the tests reach one by one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavrix/protocol.h"
#include "tavrix/status.h"

namespace tavrix::service {

struct EngineLogMarkers;

protocol::ServiceResponse StartSingBox(const protocol::ServiceRequest& request);

// First existing regular file of the search list, or "".
std::string FindSingBoxExecutable();
std::vector<std::string> SingBoxSearchList(const std::string& serviceDirectory);
// The shape test: first non-blank character '{', last one '}'.
bool LooksLikeJsonObject(std::string_view text);
Status CheckSingBoxConfig(const std::string& executable, const std::string& configPath);
EngineLogMarkers SingBoxMarkers();
Status WaitForSingBox(pid_t enginePid = 0);

}  // namespace tavrix::service
