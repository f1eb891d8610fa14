// The parts of a share link ("scheme://user@host:port?query#name") that the
// outbound readers use, and its query as a map.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix::client::share {

struct ShareUri {
  std::string scheme;    // lower-cased
  std::string userInfo;  // as written (still percent-encoded)
  std::string host;      // lower-cased; an IPv6 literal without its brackets
  int port = 0;          // 0 when the link names no port
  std::string query;     // as written, without "?"
};

// Nothing when `text` is not a URI with an authority: a bad scheme, control
// characters or spaces before the fragment, a host outside the host-name
// alphabet, a malformed IPv6 literal, or a port that is not a number in
// 0..65535. The fragment (the line's display name) may hold anything.
std::optional<ShareUri> parseShareUri(std::string_view text);

using QueryMap = std::map<std::string, std::string, std::less<>>;

// Splits at "&"; key and value each decoded with decodeComponent; a later key
// replaces an earlier one. A query that is empty after trimming gives no keys.
QueryMap parseQuery(std::string_view query);

}  // namespace tavrix::client::share
