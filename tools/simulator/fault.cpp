/*
 * Turns a fault rule given as JSON into a Fault and applies it to simulator answers. fromJson
 * rejects unknown members, copies each given member, then checks the combined values; matches
 * selects requests by path; replacement builds a substitute reply when body, envelope or code is
 * set, and shape then changes status, encoding and length of whichever reply is sent. Delay,
 * truncation, endless and times are only parsed and checked here.
 */
#include "fault.h"

#include <set>
#include <stdexcept>

namespace tavrix::sim {
namespace {

// 256 MiB cap shared by pad_to and truncate_at.
constexpr size_t kMaxPad = size_t{256} << 20;  // the simulator holds a padded body in memory
constexpr char kBadUtf8[] = "\xC3\x28";        // a lead byte followed by a non-continuation byte

std::string hexBytes(const std::string& hex) {
  // Two digits per byte, so an odd count cannot be decoded.
  if (hex.size() % 2 != 0) throw std::invalid_argument("body_hex needs an even number of digits");
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
      throw std::invalid_argument("body_hex holds a non-hexadecimal digit");
    }
    // Example: "7b7d" yields the two bytes '{' and '}'.
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

size_t byteCount(const json& j, const char* name, size_t max) {
  const json& v = j.at(name);
  // is_number_unsigned rejects negatives and fractions; the bound is checked on uint64_t before
  // the value is narrowed to size_t.
  if (!v.is_number_unsigned() || v.get<uint64_t>() > max) {
    throw std::invalid_argument(std::string(name) + " must be a byte count up to " +
                                std::to_string(max));
  }
  return v.get<size_t>();
}

void rejectUnknownMembers(const json& j) {
  static const std::set<std::string> known = {
      "path", "status", "delay_ms", "body",   "body_hex",    "envelope", "code",
      "msg",  "times",  "bad_utf8", "pad_to", "truncate_at", "endless"};
  for (const auto& [key, value] : j.items()) {
    if (!known.count(key)) throw std::invalid_argument("unknown fault member " + key);
  }
}

}  // namespace

Fault Fault::fromJson(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a fault is a JSON object");
  rejectUnknownMembers(j);
  Fault f;
  if (j.contains("path")) f.path = j.at("path").get<std::string>();
  if (j.contains("status")) f.status = j.at("status").get<int>();
  if (j.contains("delay_ms")) f.delayMs = j.at("delay_ms").get<int>();
  if (j.contains("body")) f.body = j.at("body").get<std::string>();
  // Read after "body", so body_hex wins when both are given.
  if (j.contains("body_hex")) f.body = hexBytes(j.at("body_hex").get<std::string>());
  if (j.contains("envelope")) f.envelope = j.at("envelope");
  if (j.contains("code")) f.code = j.at("code");
  if (j.contains("msg")) f.msg = j.at("msg");
  if (j.contains("times")) f.times = j.at("times").get<int>();
  if (j.contains("bad_utf8")) f.badUtf8 = j.at("bad_utf8").get<bool>();
  if (j.contains("pad_to")) f.padTo = byteCount(j, "pad_to", kMaxPad);
  if (j.contains("truncate_at")) f.truncateAt = byteCount(j, "truncate_at", kMaxPad);
  if (j.contains("endless")) f.endless = j.at("endless").get<bool>();
  if (f.path.empty()) throw std::invalid_argument("path must not be empty");
  if (f.status && (*f.status < 100 || *f.status > 599))
    throw std::invalid_argument("status must be 100..599");
  if (f.delayMs < 0) throw std::invalid_argument("delay_ms must not be negative");
  // Only -1 or a positive count passes; 0 and anything below -1 are refused.
  if (f.times == 0 || f.times < -1) throw std::invalid_argument("times must be positive");
  return f;
}

bool Fault::matches(const std::string& requestPath) const {
  // A lone "*" covers only /api/ paths; the size check below keeps it from being read as an empty
  // prefix. "/api/user*" matches every path starting with "/api/user".
  if (path == "*") return requestPath.rfind("/api/", 0) == 0;
  if (path.size() > 1 && path.back() == '*')
    return requestPath.rfind(path.substr(0, path.size() - 1), 0) == 0;
  return path == requestPath;
}

bool Fault::replacesAnswer() const { return body || envelope || code; }

Reply Fault::replacement() const {
  // Precedence is body, then envelope, then code; the raw body is sent with a JSON content type
  // whatever it holds.
  if (body) return {200, *body, "application/json; charset=utf-8"};
  if (envelope) return Reply::ofJson(*envelope);
  // Example: code 401 with msg "x" gives {"code":401,"msg":"x","data":null}; without msg the
  // member is left out.
  json env = {{"code", code ? *code : json(200)}};
  if (msg) env["msg"] = *msg;
  env["data"] = nullptr;
  return Reply::ofJson(env);
}

void Fault::shape(Reply& reply) const {
  if (status) reply.status = *status;
  if (badUtf8) {
    // Inside the envelope's message when there is one, so the JSON stays
    // well-formed apart from its encoding; on a line of its own otherwise.
    const std::string marker = "\"msg\":\"";
    const size_t at = reply.body.find(marker);
    if (at != std::string::npos)
      reply.body.insert(at + marker.size(), kBadUtf8);
    else
      reply.body += std::string("\n") + kBadUtf8 + "\n";
  }
  // Runs after the UTF-8 change, so resize pads with spaces or cuts the final body, possibly
  // cutting the inserted bytes off.
  if (padTo) reply.body.resize(*padTo, ' ');
}

}  // namespace tavrix::sim
