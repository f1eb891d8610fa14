/*
 * ASCII case-insensitive substring search and double-quoting of one argument, both working byte by
 * byte; only A to Z are folded, so every other byte must match exactly.
 */
#include "text_helpers.h"

namespace tavrix::service {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ContainsIgnoreCase(std::string_view text, std::string_view marker) {
  if (marker.empty()) return true;
  if (marker.size() > text.size()) return false;
  // Example: "Sing-Box Started" holds "box start" at index 5, where the loop stops with j equal to
  // the marker's length.
  for (std::size_t i = 0; i + marker.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < marker.size() && LowerAscii(text[i + j]) == LowerAscii(marker[j])) ++j;
    if (j == marker.size()) return true;
  }
  return false;
}

// Example: a"b becomes "a\"b"; only quotes get a backslash.
std::string QuoteArgument(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace tavrix::service
