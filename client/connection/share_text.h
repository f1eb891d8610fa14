// Text primitives of the share-link and subscription readers: UTF-8 checks,
// white space as the subscription providers' own tooling understands it
// (Unicode, byte-order mark included), percent-decoding of URI components.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::client::share {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUtf8(std::string_view text);

// Length of the white-space character at the start of `text` (ASCII white
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000, U+FEFF), 0 when it does not start with one.
size_t whitespaceAt(std::string_view text);
// Length of the white-space character that ends `text`, 0 when none does.
size_t whitespaceBefore(std::string_view text);

std::string_view trim(std::string_view text);
std::string removeWhitespace(std::string_view text);
std::string asciiLower(std::string_view text);

// A query key or value, or the user info: "+" stays a plus, percent-escapes
// are decoded as UTF-8. Text whose escapes are broken, or whose decoded bytes
// are not UTF-8, is returned as it was.
std::string decodeComponent(std::string_view text);

}  // namespace tavrix::client::share
