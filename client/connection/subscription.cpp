/*
 * Decodes subscription bodies: white space is removed, percent-escapes of the three Base64 symbols
 * are undone, the Base64 is decoded with either alphabet and optional padding, and the result must
 * be UTF-8. encodeBase64 makes padded standard Base64, and subscriptionLines splits decoded text
 * into trimmed lines.
 */
#include "connection/subscription.h"

#include <array>
#include <cstdint>

#include "connection/share_text.h"

namespace tavrix::client {
namespace {

// Maps each byte to its 6-bit value for both the standard and the URL-safe alphabet; every other
// byte stays -1, and decodeBase64 refuses the whole body when it meets one.
constexpr std::array<int8_t, 256> kDecodeTable = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  t['-'] = 62;
  t['_'] = 63;
  return t;
}();

// The Base64 text with percent-escapes of "+", "/" and "=" decoded; nothing
// for any other escape.
std::optional<std::string> unescape(std::string text) {
  if (text.find('%') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // The two characters after % are compared case-insensitively; an escape cut short at the end
    // of the text matches none of the three and fails the body.
    const std::string code = share::asciiLower(text.substr(i + 1, 2));
    if (code == "2b") {
      out.push_back('+');
    } else if (code == "2f") {
      out.push_back('/');
    } else if (code == "3d") {
      out.push_back('=');
    } else {
      return std::nullopt;
    }
    // Skips the two hex digits just consumed, on top of the loop's own step past the %.
    i += 2;
  }
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // Padding may be left out; when present it must complete the last group.
  size_t padding = 0;
  while (!text.empty() && text.back() == '=' && padding < 2) text.remove_suffix(1), ++padding;
  // One leftover character carries only 6 bits, less than a byte, so it is refused; with padding,
  // e.g. TW= is refused because 2 + 1 is not a multiple of 4, while TWE= passes.
  if (text.size() % 4 == 1) return std::nullopt;
  if (padding > 0 && (text.size() + padding) % 4 != 0) return std::nullopt;
  // Each character adds 6 bits, and a byte is emitted whenever 8 are held; e.g. TWE sizes out to
  // 18 / 8 = 2 bytes, M then a, and the last 2 bits are dropped.
  std::string out(text.size() * 6 / 8, '\0');
  size_t at = 0;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int8_t v = kDecodeTable[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[at++] = static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> decodeSubscription(std::string_view body) {
  const auto escaped = unescape(share::removeWhitespace(body));
  if (!escaped) return std::nullopt;
  auto decoded = decodeBase64(*escaped);
  if (!decoded || !share::isValidUtf8(*decoded)) return std::nullopt;
  return decoded;
}

std::string encodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) out.push_back(kAlphabet[(buffer >> (bits -= 6)) & 63]);
  }
  // Leftover bits are shifted to the top of one last character before padding; e.g. M gives T,
  // then Q, then == to reach a multiple of 4.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 63]);
  while (out.size() % 4 != 0) out.push_back('=');
  return out;
}

std::vector<std::string> subscriptionLines(std::string_view text) {
  std::string joined(text);
  std::erase(joined, '\r');
  std::vector<std::string> lines;
  std::string_view rest = joined;
  while (true) {
    const size_t nl = rest.find('\n');
    // A trailing newline yields a final empty line, and empty text gives one empty line.
    lines.emplace_back(share::trim(rest.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace tavrix::client
