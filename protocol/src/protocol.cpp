/*
 * Encodes and decodes the key=value bodies exchanged between host and service, with the base64 and
 * length helpers they rely on. Each request or response field becomes one line, and the fields
 * that may hold arbitrary text (config, profile, node name, credentials, message) are
 * base64-encoded so their newlines cannot end a line early. Decoders reset their output, walk the
 * lines with ForEachLine, ignore unknown keys and stop at the first malformed line or bad base64.
 * The length helpers give the little-endian 4-byte prefix that frame.cpp puts before each body.
 */
#include "tavrix/protocol.h"

#include <limits>

namespace tavrix::protocol {
namespace {

// The standard base64 alphabet: a character's index here is its 6-bit digit.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBase64Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void AppendLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.push_back('=');
  out.append(value);
  out.push_back('\n');
}

// Calls `visit(key, value)` for every non-empty line; stops at the first failure.
template <typename Visit>
Status ForEachLine(std::string_view body, Visit&& visit) {
  // pos may reach body.size(), so a trailing newline or an empty body yields one empty line, which
  // is skipped; a value may itself hold '=' because only the first one splits key from value.
  std::size_t pos = 0;
  while (pos <= body.size()) {
    std::size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return Status::Fail("Malformed protocol line");
    Status s = visit(line.substr(0, eq), line.substr(eq + 1));
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

bool ParseNodeId(std::string_view text, std::int64_t& out) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // Digits accumulate in an unsigned magnitude, and the check stops before magnitude * 10 + digit
  // would pass the int64 maximum; the accepted range is therefore -max..max, and an empty number
  // or a lone '-' fails.
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (kMax - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  std::int64_t value = static_cast<std::int64_t>(magnitude);
  out = negative ? -value : value;
  return true;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Four characters per started group of three bytes: 5 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // Leftover bytes are padded with '=': "M" gives "TQ==" and "Ma" gives "TWE=".
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Status Base64Decode(std::string_view text, std::string_view key, std::string& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    // Decoding stops at the first '=' and skips whitespace, and the bits of an incomplete last
    // group are dropped. Tracing "TQ==": 19 then 16 make 12 bits, one byte 77 ('M') is emitted
    // with 4 bits left over, and then '=' ends the loop.
    if (c == '=') break;
    if (IsBase64Space(c)) continue;
    int v = Base64Value(c);
    if (v < 0) {
      // A bad character leaves out empty rather than half decoded.
      out.clear();
      return Status::Fail("Invalid base64 value for " + std::string(key));
    }
    // Only the low pending + 8 bits are read, so older bits shifting out of the 32-bit value do no
    // harm.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
  }
  return Status::Ok();
}

std::string EncodeRequest(const ServiceRequest& r) {
  std::string out;
  out.reserve(128 + (r.config.size() + r.ovpn.size() + r.nodeName.size() + r.username.size() +
                     r.password.size()) *
                        4 / 3);
  // Every field is written even when empty, in a fixed order, with node_id as signed decimal text.
  AppendLine(out, "command", r.command);
  AppendLine(out, "engine", r.engine);
  AppendLine(out, "config_b64", Base64Encode(r.config));
  AppendLine(out, "protocol", r.protocol);
  AppendLine(out, "node_id", std::to_string(r.nodeId));
  AppendLine(out, "node_name_b64", Base64Encode(r.nodeName));
  AppendLine(out, "username_b64", Base64Encode(r.username));
  AppendLine(out, "password_b64", Base64Encode(r.password));
  AppendLine(out, "ovpn_b64", Base64Encode(r.ovpn));
  return out;
}

Status DecodeRequest(std::string_view body, ServiceRequest& r) {
  r = ServiceRequest{};
  Status s = ForEachLine(body, [&r](std::string_view key, std::string_view value) -> Status {
    if (key == "command") {
      r.command = value;
    } else if (key == "engine") {
      // An empty engine value falls back to openvpn, just as a missing engine line keeps the
      // default.
      r.engine = value.empty() ? std::string("openvpn") : std::string(value);
    } else if (key == "config_b64") {
      return Base64Decode(value, key, r.config);
    } else if (key == "node_name_b64") {
      return Base64Decode(value, key, r.nodeName);
    } else if (key == "username_b64") {
      return Base64Decode(value, key, r.username);
    } else if (key == "password_b64") {
      return Base64Decode(value, key, r.password);
    } else if (key == "ovpn_b64") {
      return Base64Decode(value, key, r.ovpn);
    } else if (key == "protocol") {
      r.protocol = value;
    } else if (key == "node_id") {
      if (!ParseNodeId(value, r.nodeId)) return Status::Fail("Invalid node_id");
    }
    return Status::Ok();
  });
  if (!s.ok()) return s;
  if (r.command.empty()) return Status::Fail("Missing command");
  // config and ovpn fill each other: a request carrying only ovpn_b64 gets it as config too, and
  // an openvpn request carrying only config_b64 gets it as ovpn.
  if (r.config.empty() && !r.ovpn.empty()) r.config = r.ovpn;
  if (r.ovpn.empty() && r.engine == "openvpn") r.ovpn = r.config;
  return Status::Ok();
}

std::string EncodeResponse(const ServiceResponse& r) {
  std::string out;
  out.reserve(32 + r.status.size() + r.message.size() * 4 / 3);
  AppendLine(out, "ok", r.ok ? "1" : "0");
  AppendLine(out, "status", r.status);
  AppendLine(out, "message_b64", Base64Encode(r.message));
  return out;
}

Status DecodeResponse(std::string_view body, ServiceResponse& r) {
  r = ServiceResponse{};
  return ForEachLine(body, [&r](std::string_view key, std::string_view value) -> Status {
    if (key == "ok") {
      // "1" and "true" mean success; any other value, or no ok line at all, leaves ok false.
      r.ok = value == "1" || value == "true";
    } else if (key == "status") {
      r.status = value;
    } else if (key == "message_b64") {
      return Base64Decode(value, key, r.message);
    }
    return Status::Ok();
  });
}

// Little-endian: 258 becomes {2, 1, 0, 0}, and DecodeLength reverses that.
std::array<unsigned char, 4> EncodeLength(std::uint32_t n) {
  return {static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>((n >> 8) & 0xFF),
          static_cast<unsigned char>((n >> 16) & 0xFF), static_cast<unsigned char>(n >> 24)};
}

std::uint32_t DecodeLength(const std::array<unsigned char, 4>& b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace tavrix::protocol
