// The body of a multi-protocol subscription: Base64 (either alphabet, padding
// optional, percent-escaped "+", "/" and "=") over UTF-8 text, one share link
// a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::client {

// The decoded text; nothing when the body is not Base64 or not UTF-8.
// White space anywhere in the body is ignored.
std::optional<std::string> decodeSubscription(std::string_view body);

// Standard Base64 with padding: the form subscription providers serve
// (tests, benchmarks and support tooling make bodies with it).
std::string encodeBase64(std::string_view bytes);

// The lines of decoded text ("\r" removed, split at "\n"), each trimmed.
std::vector<std::string> subscriptionLines(std::string_view text);

}  // namespace tavrix::client
