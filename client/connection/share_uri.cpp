/*
 * Splits a share link into scheme, user info, host, port and query with a small URI reader. The
 * fragment is dropped, and the scheme is checked and lower-cased. The authority is split at its
 * last "@", and the host must be either a bracketed IPv6 literal or a run of host bytes.
 * parseQuery then turns the query text into a key/value map, percent-decoding every part.
 */
#include "connection/share_uri.h"

#include <arpa/inet.h>

#include "connection/share_text.h"

namespace tavrix::client::share {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }

// Letters, digits, "-", ".", "_", "~" and the bytes of non-ASCII names.
bool isHostByte(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isControlOrSpace(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F;
}

std::optional<int> parsePort(std::string_view digits) {
  // More than five digits is refused before the sum could overflow; "99999" passes this length
  // test and then fails the 65535 check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

// host[:port] or [v6][:port] into `uri`; false when malformed.
bool parseHostPort(std::string_view hostPort, ShareUri& uri) {
  std::string_view portText;
  bool hasPort = false;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    // The brackets are removed, so "[::1]:443" leaves the host as "::1" and the port text as
    // "443".
    const std::string literal(hostPort.substr(1, close - 1));
    in6_addr addr{};
    // The literal must parse as an IPv6 address with inet_pton; otherwise the link is refused.
    if (inet_pton(AF_INET6, literal.c_str(), &addr) != 1) return false;
    uri.host = literal;
    const std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      portText = rest.substr(1);
      hasPort = true;
    }
  } else {
    const size_t colon = hostPort.find(':');
    const std::string_view host = hostPort.substr(0, colon);
    for (char c : host) {
      if (!isHostByte(c)) return false;
    }
    // Host names are lower-cased so they compare without regard to case; IPv6 literals are kept as
    // given.
    uri.host = asciiLower(host);
    if (colon != std::string_view::npos) {
      portText = hostPort.substr(colon + 1);
      hasPort = true;
    }
  }
  // "host:" names no port, as in any URI.
  if (hasPort && !portText.empty()) {
    const auto port = parsePort(portText);
    if (!port) return false;
    uri.port = *port;
  }
  return true;
}

}  // namespace

std::optional<ShareUri> parseShareUri(std::string_view text) {
  // The fragment is cut off before any check, so spaces or control bytes after "#" do not reject
  // the link.
  const size_t hash = text.find('#');
  const std::string_view body = text.substr(0, hash);
  for (char c : body) {
    if (isControlOrSpace(c)) return std::nullopt;
  }
  const size_t colon = body.find(':');
  // The scheme must be non-empty and start with a letter.
  if (colon == 0 || colon == std::string_view::npos || !isAlpha(body.front())) return std::nullopt;
  ShareUri uri;
  for (char c : body.substr(0, colon)) {
    if (!isSchemeChar(c)) return std::nullopt;
  }
  uri.scheme = asciiLower(body.substr(0, colon));
  std::string_view rest = body.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  // The authority ends at the first "/" or "?", so any path is ignored, while the query is taken
  // from the first "?" anywhere after "//".
  const size_t authorityEnd = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authorityEnd);
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) uri.query = std::string(rest.substr(question + 1));

  // The last "@" ends the user info, so a password with a raw "@" still reads.
  const size_t at = authority.rfind('@');
  std::string_view hostPort = authority;
  if (at != std::string_view::npos) {
    uri.userInfo = std::string(authority.substr(0, at));
    hostPort = authority.substr(at + 1);
  }
  if (!parseHostPort(hostPort, uri)) return std::nullopt;
  return uri;
}

QueryMap parseQuery(std::string_view query) {
  QueryMap map;
  // A blank query gives an empty map rather than one entry with an empty key.
  if (trim(query).empty()) return map;
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    const size_t eq = part.find('=');
    std::string key = decodeComponent(part.substr(0, eq));
    // A part without "=" maps its key to an empty string.
    std::string value =
        eq == std::string_view::npos ? std::string() : decodeComponent(part.substr(eq + 1));
    // A repeated key keeps its last value: "a=1&a=2" maps a to "2".
    map.insert_or_assign(std::move(key), std::move(value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return map;
}

}  // namespace tavrix::client::share
