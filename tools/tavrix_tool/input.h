#pragma once

#include <QString>
#include <optional>
#include <string>

namespace tavrix::tool {

// The bytes of FILE, or of standard input for "-"; nothing (after a message on
// standard error) when it cannot be read.
std::optional<std::string> ReadInput(const QString& path);

}  // namespace tavrix::tool
