/*
 * Turns one share-link line into a sing-box outbound. The URI reader splits the link and its query
 * is decoded into a map. The common type, tag, server and port are set first, then a per-scheme
 * builder adds credentials, TLS and transport. A builder refuses a value by throwing Rejected,
 * which parseShareLink catches, along with any standard exception, so a bad line gives nothing
 * instead of an error. Query lookups treat a missing key and a key holding only white space alike.
 */
#include "connection/share_link.h"

#include <charconv>
#include <string>

#include "connection/share_text.h"
#include "connection/share_uri.h"

namespace tavrix::client {
namespace {

using share::QueryMap;
using share::ShareUri;
using share::trim;

// A link whose values the engine cannot take.
struct Rejected {};

// A missing key reads as an empty string, so callers need no separate presence check.
std::string valueOf(const QueryMap& q, std::string_view key) {
  const auto it = q.find(key);
  return it == q.end() ? std::string() : it->second;
}

// A key that is present but holds only white space counts as unset.
bool isSet(const QueryMap& q, std::string_view key) { return !trim(valueOf(q, key)).empty(); }

std::string trimmed(const QueryMap& q, std::string_view key) {
  return std::string(trim(valueOf(q, key)));
}

// Only "1" or "true", in any case and trimmed, count as true; "yes" or "on" read as false.
bool isTrueWord(std::string_view text) {
  const std::string t = share::asciiLower(trim(text));
  return t == "1" || t == "true";
}

// A decimal integer greater than 0, or nothing.
std::optional<int64_t> positiveInt(std::string_view text) {
  text = trim(text);
  // from_chars rejects a leading plus, so it is dropped first: "+100" gives 100, while "0", "-5"
  // or "12x" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n <= 0)
    return std::nullopt;
  return n;
}

OrderedJson tlsBlock(const QueryMap& q, const std::string& host) {
  // "allow_insecure" wins over "insecure" when both are set; with neither, the empty text reads as
  // false.
  const std::string insecure =
      isSet(q, "allow_insecure") ? valueOf(q, "allow_insecure") : valueOf(q, "insecure");
  OrderedJson tls;
  tls["enabled"] = true;
  // Without sni, the server name falls back to the URI host, which the URI reader has already
  // lower-cased.
  tls["server_name"] = isSet(q, "sni") ? trimmed(q, "sni") : host;
  tls["insecure"] = isTrueWord(insecure);
  return tls;
}

std::optional<OrderedJson> vlessTransport(const QueryMap& q) {
  const std::string type = trimmed(q, "type");
  OrderedJson t;
  if (type == "ws") {
    t["type"] = "ws";
    if (isSet(q, "path")) t["path"] = valueOf(q, "path");
    if (isSet(q, "host")) t["headers"] = {{"Host", trimmed(q, "host")}};
  } else if (type == "grpc") {
    t["type"] = "grpc";
    // For grpc, serviceName is preferred and path is used only when serviceName is unset.
    if (isSet(q, "serviceName")) {
      t["service_name"] = trimmed(q, "serviceName");
    } else if (isSet(q, "path")) {
      t["service_name"] = valueOf(q, "path");
    }
  } else if (type == "httpupgrade") {
    t["type"] = "httpupgrade";
    if (isSet(q, "path")) t["path"] = valueOf(q, "path");
    if (isSet(q, "host")) t["host"] = valueOf(q, "host");
  } else if (type.empty() || type == "tcp" || type == "raw") {
    return std::nullopt;
  } else {
    throw Rejected{};
  }
  return t;
}

void addVless(OrderedJson& out, const ShareUri& uri, const QueryMap& q) {
  const std::string uuid = share::decodeComponent(uri.userInfo);
  if (uuid.empty()) throw Rejected{};
  out["uuid"] = uuid;
  if (isSet(q, "flow")) out["flow"] = valueOf(q, "flow");
  // An absent security parameter means no TLS; only none, tls and reality are accepted.
  const std::string security = isSet(q, "security") ? trimmed(q, "security") : "none";
  if (security != "none" && security != "tls" && security != "reality") throw Rejected{};
  if (security != "none") {
    OrderedJson tls = tlsBlock(q, uri.host);
    if (isSet(q, "fp")) tls["utls"] = {{"enabled", true}, {"fingerprint", valueOf(q, "fp")}};
    if (security == "reality") {
      const std::string pbk = trimmed(q, "pbk");
      // Reality requires pbk; a blank public key rejects the whole link.
      if (pbk.empty()) throw Rejected{};
      OrderedJson reality = {{"enabled", true}, {"public_key", pbk}};
      if (isSet(q, "sid")) reality["short_id"] = valueOf(q, "sid");
      tls["reality"] = std::move(reality);
    }
    out["tls"] = std::move(tls);
  }
  if (auto transport = vlessTransport(q)) out["transport"] = std::move(*transport);
}

void addHysteria2(OrderedJson& out, const ShareUri& uri, const QueryMap& q) {
  const std::string password = share::decodeComponent(uri.userInfo);
  if (password.empty()) throw Rejected{};
  out["password"] = password;
  out["tls"] = tlsBlock(q, uri.host);
  // Each rate takes the underscore key first and the joined alias second; a rate that is not a
  // positive integer is left out instead of rejecting the link.
  for (const auto& [key, alias] :
       {std::pair{"up_mbps", "upmbps"}, std::pair{"down_mbps", "downmbps"}}) {
    const std::string text = isSet(q, key) ? trimmed(q, key) : valueOf(q, alias);
    if (const auto mbps = positiveInt(text)) out[key] = *mbps;
  }
  if (isSet(q, "network")) out["network"] = valueOf(q, "network");
  const std::string obfsType = trimmed(q, "obfs");
  const std::string obfsPassword =
      isSet(q, "obfs-password") ? trimmed(q, "obfs-password") : valueOf(q, "obfs_password");
  if (!obfsType.empty() && !obfsPassword.empty())
    out["obfs"] = {{"type", obfsType}, {"password", obfsPassword}};
}

void addTuic(OrderedJson& out, const ShareUri& uri, const QueryMap& q) {
  const std::string user = share::decodeComponent(uri.userInfo);
  const size_t colon = user.find(':');
  // The user info must read "uuid:password" with both sides non-empty, so ":pw", "id:" or no colon
  // at all rejects the link; the split is at the first colon, so the password may itself contain
  // colons.
  if (colon == std::string::npos || colon == 0 || colon == user.size() - 1) throw Rejected{};
  out["uuid"] = user.substr(0, colon);
  out["password"] = user.substr(colon + 1);
  for (const char* key : {"congestion_control", "udp_relay_mode", "heartbeat", "network"}) {
    if (isSet(q, key)) out[key] = valueOf(q, key);
  }
  if (isTrueWord(valueOf(q, "zero_rtt_handshake"))) out["zero_rtt_handshake"] = true;
  OrderedJson tls = tlsBlock(q, uri.host);
  const std::string alpn = trimmed(q, "alpn");
  if (!alpn.empty()) {
    OrderedJson parts = OrderedJson::array();
    std::string_view rest = alpn;
    // The alpn text is split on commas, each part trimmed and empty parts dropped, so "h3, ,h2"
    // gives ["h3","h2"].
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view part = trim(rest.substr(0, comma));
      if (!part.empty()) parts.push_back(std::string(part));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    tls["alpn"] = std::move(parts);
  }
  out["tls"] = std::move(tls);
}

}  // namespace

std::optional<OrderedJson> parseShareLink(std::string_view line, int index) {
  // Every value lands in a JSON document, which holds UTF-8 only.
  if (trim(line).empty() || !share::isValidUtf8(line)) return std::nullopt;
  const auto uri = share::parseShareUri(line);
  if (!uri) return std::nullopt;
  // The builder is chosen by scheme; "hy2" is taken as another name for hysteria2.
  void (*add)(OrderedJson&, const ShareUri&, const QueryMap&) = nullptr;
  std::string type;
  if (uri->scheme == "vless") {
    add = addVless, type = "vless";
  } else if (uri->scheme == "hysteria2" || uri->scheme == "hy2") {
    add = addHysteria2, type = "hysteria2";
  } else if (uri->scheme == "tuic") {
    add = addTuic, type = "tuic";
  } else {
    return std::nullopt;
  }
  // A blank host, or a port of 0 or less, gives nothing.
  if (trim(uri->host).empty() || uri->port <= 0) return std::nullopt;
  try {
    const QueryMap query = share::parseQuery(uri->query);
    OrderedJson out;
    out["type"] = type;
    // Index 3 gives the tag "proxy-3".
    out["tag"] = "proxy-" + std::to_string(index);
    out["server"] = uri->host;
    out["server_port"] = uri->port;
    add(out, *uri, query);
    return out;
  } catch (const Rejected&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tavrix::client
