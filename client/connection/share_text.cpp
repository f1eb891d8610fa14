/*
 * Byte-level text helpers for share links. A strict UTF-8 decoder drives both the validity check
 * and the detection of Unicode white space at either end of a string, and trim and
 * removeWhitespace are built on that detection. decodeComponent percent-decodes and returns its
 * input unchanged whenever the decoded result would be broken or not UTF-8.
 */
#include "connection/share_text.h"

#include <cstdint>

namespace tavrix::client::share {
namespace {

bool isWhitespaceCodePoint(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Decodes one UTF-8 sequence at the start of `text`; 0 when it is malformed.
size_t decodeOne(std::string_view text, uint32_t& out) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t len = 0;
  uint32_t min = 0;
  // The lead byte fixes the sequence length and the smallest code point that length may carry; C0
  // 80 decodes to 0, below 0x80, and is refused as overlong.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, out = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, out = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, out = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short at the end of the text counts as malformed.
  if (text.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    out = (out << 6) | (b & 0x3F);
  }
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return len;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    uint32_t c = 0;
    const size_t n = decodeOne(text, c);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

size_t whitespaceAt(std::string_view text) {
  uint32_t c = 0;
  // At most four bytes are passed, which is enough for one sequence.
  const size_t n = decodeOne(text.substr(0, 4), c);
  return n > 0 && isWhitespaceCodePoint(c) ? n : 0;
}

size_t whitespaceBefore(std::string_view text) {
  // A UTF-8 sequence is at most four bytes; try each possible start.
  for (size_t len = 1; len <= 4 && len <= text.size(); ++len) {
    uint32_t c = 0;
    // Continuation bytes never decode as the start of a sequence, so only the real start of the
    // last character matches; when none matches, or that character is not white space, nothing is
    // trimmed.
    if (decodeOne(text.substr(text.size() - len), c) == len)
      return isWhitespaceCodePoint(c) ? len : 0;
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  while (size_t n = whitespaceAt(text)) text.remove_prefix(n);
  while (size_t n = whitespaceBefore(text)) text.remove_suffix(n);
  return text;
}

std::string removeWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t runStart = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // ASCII bytes are tested directly; any other byte goes through whitespaceAt, and a byte that
    // does not begin white space is kept and stepped over one at a time.
    const size_t n =
        b < 0x80 ? ((b >= 0x09 && b <= 0x0D) || b == 0x20 ? 1 : 0) : whitespaceAt(text.substr(i));
    if (n == 0) {
      ++i;
      continue;
    }
    // The run of kept bytes before this white space is copied in one piece.
    out.append(text.substr(runStart, i - runStart));
    i += n;
    runStart = i;
  }
  out.append(text.substr(runStart));
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string decodeComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A "%" with fewer than two characters after it leaves the whole text undecoded, so "a%4"
    // returns "a%4".
    if (i + 2 >= text.size()) return std::string(text);
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::string(text);
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // "%FF" decodes to a lone 0xFF byte, which is not UTF-8, so "%FF" is returned as it was.
  if (!isValidUtf8(out)) return std::string(text);
  return out;
}

}  // namespace tavrix::client::share
