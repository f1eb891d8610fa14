/*
 * Trims UTF-8 text of ASCII and listed Unicode white space, folds ASCII letters to lower case, and
 * splits text into lines. The results are views into the caller's buffer. Trimming removes one
 * character at a time: the length helpers measure a single space at either end, and trimLeft and
 * trimRight strip until the helper reports zero.
 */
#include "routing/text.h"

#include <algorithm>
#include <array>

namespace tavrix::client::text {
namespace {

// UTF-8 forms of the non-ASCII white space that trimming removes: U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and
// the byte-order mark U+FEFF.
constexpr std::array<std::string_view, 20> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF",
};

// Accepts space, plus tab through carriage return: tab, line feed, vertical tab, form feed and
// carriage return.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::size_t leadingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  if (isAsciiSpace(s.front())) return 1;
  // A non-space byte below 0x80 cannot begin any listed wide space, so the table is not scanned.
  if (static_cast<unsigned char>(s.front()) < 0x80) return 0;
  for (std::string_view w : kWideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t trailingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  if (isAsciiSpace(s.back())) return 1;
  if (static_cast<unsigned char>(s.back()) < 0x80) return 0;
  for (std::string_view w : kWideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

std::string_view trimLeft(std::string_view s) {
  while (std::size_t n = leadingSpaceLength(s)) s.remove_prefix(n);
  return s;
}

std::string_view trimRight(std::string_view s) {
  while (std::size_t n = trailingSpaceLength(s)) s.remove_suffix(n);
  return s;
}

std::string_view trim(std::string_view s) { return trimRight(trimLeft(s)); }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n' && s[i] != '\r') continue;
    lines.push_back(s.substr(start, i - start));
    // A carriage return followed by a line feed counts as one ending, so "a\r\nb" gives "a" and
    // "b" with no empty line between them.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last ending becomes the final line; empty input gives no lines.
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

}  // namespace tavrix::client::text
