// Text helpers shared by the routing code: white space as the server's tables
// and profiles may carry it (UTF-8, including no-break and ideographic spaces
// and a byte-order mark), ASCII case folding, and line splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrix::client::text {

// Length in bytes of the white-space character that starts `s`, 0 when none.
std::size_t leadingSpaceLength(std::string_view s);
// Length in bytes of the white-space character that ends `s`, 0 when none.
std::size_t trailingSpaceLength(std::string_view s);

std::string_view trimLeft(std::string_view s);
std::string_view trimRight(std::string_view s);
std::string_view trim(std::string_view s);

std::string asciiLower(std::string_view s);

// Lines ended by a line feed, a carriage return, or both; a final line ending
// gives no empty last line.
std::vector<std::string_view> splitLines(std::string_view s);

}  // namespace tavrix::client::text
