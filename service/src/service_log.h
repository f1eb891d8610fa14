// service.log: one time-stamped line per event, and the form client text
// takes in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrix::service {

// service.log moves to service.log.1 (replacing it) before it would pass this size.
inline constexpr std::size_t kServiceLogRollOver = 10 * 1024 * 1024;
// Client-supplied text in a log line is cut after this many characters.
inline constexpr std::size_t kLogFieldCharacters = 256;

// Appends one time-stamped line to service.log; never fails towards the caller.
// Text that came from a client goes through LogField first.
void ServiceLog(std::string_view message);
// Text from outside (a client's request, an answer built from it) made fit for
// one log line: control characters, C1 controls, line separators and invalid
// UTF-8 escaped (\n, \x1b, \u0085), cut after kLogFieldCharacters characters
// with a marker giving the full size.
std::string LogField(std::string_view text);

}  // namespace tavrix::service
