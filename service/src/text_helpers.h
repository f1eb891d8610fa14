// Small text tests and forms the engine runners and the service unit share.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::service {

// ASCII case-insensitive substring test; an empty marker is always found.
bool ContainsIgnoreCase(std::string_view text, std::string_view marker);

// The text as one double-quoted argument, with a backslash before each quote.
std::string QuoteArgument(std::string_view text);

}  // namespace tavrix::service
