// The sing-box document gate: a document from a local user runs in an engine
// with root rights, so it may hold only the objects and keys of the document
// the client application builds (docs/engines.md lists them). Keys must be
// spelt exactly as listed, and a key given twice in one object (also in
// another letter case, which the engine's decoder would merge) is refused.
// The reader is strict JSON (the engine's reader takes comments, and the two
// need not agree where one ends), and the engine is handed the checked value
// serialised again, never the caller's text.
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_policy.h"

namespace tavrix::service {
namespace {

using nlohmann::json;

// The kind decides which test CheckValue runs. The numeric kinds take only JSON numbers the parser
// stored as unsigned integers, so -1, 443.0 and "443" are all refused whatever their value.
enum class Kind {
  kString,  // a string; one of `values` when any are listed
  kBool,
  kPort,        // 1..65535
  kCount,       // a whole number 1..100000
  kPositive,    // a whole number >= 1
  kStringList,  // a list of strings
  kHttpUrl,     // an http(s) URL
  kObject,      // an object of `shape`
  kObjectList,  // a list of objects of `shape`
};

struct Shape;

// One allowed key. `values` is read only for kString and, when not empty, lists every accepted
// text. `shape` is read only for kObject and kObjectList and must then point at a Shape, because
// CheckValue dereferences it without a test.
struct Field {
  std::string_view key;
  Kind kind;
  std::vector<std::string_view> values = {};
  const Shape* shape = nullptr;
};

// An object's allowed keys. With a selector, the object's `selector` member
// picks one variant, and that variant's fields apply.
struct Shape {
  std::vector<Field> fields;
  // When not empty, `fields` is ignored and the variant named by this member's string supplies the
  // keys. Each variant must list the selector key itself, because every key of the object, the
  // selector included, is checked against the variant's fields.
  std::string_view selector = {};
  std::vector<std::pair<std::string_view, const Shape*>> variants = {};
};

// Example: Refuse("outbounds[0].tls.alpn", "it must be a list of strings") yields: sing-box
// configuration field "outbounds[0].tls.alpn" is not allowed: it must be a list of strings.
Status Refuse(const std::string& path, const std::string& reason) {
  return Status::Fail("sing-box configuration field \"" + path + "\" is not allowed: " + reason +
                      ".");
}

// Builds the dotted path used in refusals: Join("", "log") gives "log" and Join("log", "level")
// gives "log.level"; list indexes are added by CheckValue.
std::string Join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// The allow-list is a tree of function-local statics, built once on first call and kept for the
// program's life, so the Shape pointers held in fields stay valid. A shape has to be declared
// before any shape that points at it.
const Shape& DocumentShape() {
  static const Shape tlsUtls{{{"enabled", Kind::kBool}, {"fingerprint", Kind::kString}}};
  static const Shape tlsReality{
      {{"enabled", Kind::kBool}, {"public_key", Kind::kString}, {"short_id", Kind::kString}}};
  static const Shape tls{{{"enabled", Kind::kBool},
                          {"server_name", Kind::kString},
                          {"insecure", Kind::kBool},
                          {"alpn", Kind::kStringList},
                          {"utls", Kind::kObject, {}, &tlsUtls},
                          {"reality", Kind::kObject, {}, &tlsReality}}};
  static const Shape wsHeaders{{{"Host", Kind::kString}}};
  static const Shape ws{{{"type", Kind::kString},
                         {"path", Kind::kString},
                         {"headers", Kind::kObject, {}, &wsHeaders}}};
  static const Shape grpc{{{"type", Kind::kString}, {"service_name", Kind::kString}}};
  static const Shape httpUpgrade{
      {{"type", Kind::kString}, {"path", Kind::kString}, {"host", Kind::kString}}};
  // Transport objects are told apart by their "type" string: "ws", "grpc" or "httpupgrade". Any
  // other type, or a missing one, refuses the whole document.
  static const Shape transport{
      {}, "type", {{"ws", &ws}, {"grpc", &grpc}, {"httpupgrade", &httpUpgrade}}};
  static const Shape obfs{{{"type", Kind::kString}, {"password", Kind::kString}}};

  static const Shape vless{{{"type", Kind::kString},
                            {"tag", Kind::kString},
                            {"server", Kind::kString},
                            {"server_port", Kind::kPort},
                            {"uuid", Kind::kString},
                            {"flow", Kind::kString},
                            {"tls", Kind::kObject, {}, &tls},
                            {"transport", Kind::kObject, {}, &transport}}};
  static const Shape hysteria2{{{"type", Kind::kString},
                                {"tag", Kind::kString},
                                {"server", Kind::kString},
                                {"server_port", Kind::kPort},
                                {"password", Kind::kString},
                                {"tls", Kind::kObject, {}, &tls},
                                {"up_mbps", Kind::kPositive},
                                {"down_mbps", Kind::kPositive},
                                {"network", Kind::kString},
                                {"obfs", Kind::kObject, {}, &obfs}}};
  static const Shape tuic{{{"type", Kind::kString},
                           {"tag", Kind::kString},
                           {"server", Kind::kString},
                           {"server_port", Kind::kPort},
                           {"uuid", Kind::kString},
                           {"password", Kind::kString},
                           {"congestion_control", Kind::kString},
                           {"udp_relay_mode", Kind::kString},
                           {"heartbeat", Kind::kString},
                           {"network", Kind::kString},
                           {"zero_rtt_handshake", Kind::kBool},
                           {"tls", Kind::kObject, {}, &tls}}};
  static const Shape urlTest{{{"type", Kind::kString},
                              {"tag", Kind::kString},
                              {"outbounds", Kind::kStringList},
                              {"url", Kind::kHttpUrl},
                              {"interval", Kind::kString},
                              {"interrupt_exist_connections", Kind::kBool}}};
  static const Shape direct{{{"type", Kind::kString}, {"tag", Kind::kString}}};
  static const Shape outbound{{},
                              "type",
                              {{"vless", &vless},
                               {"hysteria2", &hysteria2},
                               {"tuic", &tuic},
                               {"urltest", &urlTest},
                               {"direct", &direct}}};

  // The tun inbound is the only inbound variant. Its mtu must be 1..100000 and its stack one of
  // the three listed names.
  static const Shape tun{{{"type", Kind::kString},
                          {"tag", Kind::kString},
                          {"address", Kind::kStringList},
                          {"mtu", Kind::kCount},
                          {"auto_route", Kind::kBool},
                          {"strict_route", Kind::kBool},
                          {"stack", Kind::kString, {"system", "gvisor", "mixed"}}}};
  static const Shape inbound{{}, "type", {{"tun", &tun}}};

  static const Shape udpServer{{{"type", Kind::kString},
                                {"tag", Kind::kString},
                                {"server", Kind::kString},
                                {"server_port", Kind::kPort}}};
  static const Shape dnsServer{{}, "type", {{"udp", &udpServer}}};
  static const Shape dns{
      {{"servers", Kind::kObjectList, {}, &dnsServer},
       {"final", Kind::kString},
       {"strategy", Kind::kString, {"prefer_ipv4", "prefer_ipv6", "ipv4_only", "ipv6_only"}}}};

  static const Shape sniffRule{{{"action", Kind::kString}}};
  static const Shape hijackDnsRule{
      {{"action", Kind::kString}, {"protocol", Kind::kString, {"dns"}}}};
  static const Shape routeRule{{{"action", Kind::kString},
                                {"domain", Kind::kStringList},
                                {"ip_cidr", Kind::kStringList},
                                {"outbound", Kind::kString}}};
  static const Shape rule{
      {}, "action", {{"sniff", &sniffRule}, {"hijack-dns", &hijackDnsRule}, {"route", &routeRule}}};
  static const Shape route{{{"rules", Kind::kObjectList, {}, &rule},
                            {"auto_detect_interface", Kind::kBool},
                            {"final", Kind::kString}}};

  static const Shape log{
      {{"level", Kind::kString, {"trace", "debug", "info", "warn", "error", "fatal", "panic"}},
       {"timestamp", Kind::kBool}}};

  // The top level allows only these five keys. The gate checks only what is present, so a document
  // missing any of them still passes; only a selector key is required.
  static const Shape document{{{"log", Kind::kObject, {}, &log},
                               {"dns", Kind::kObject, {}, &dns},
                               {"inbounds", Kind::kObjectList, {}, &inbound},
                               {"outbounds", Kind::kObjectList, {}, &outbound},
                               {"route", Kind::kObject, {}, &route}}};
  return document;
}

Status CheckObject(const json& value, const Shape& shape, const std::string& path);

bool IsHttpUrl(const std::string& text) {
  return text.starts_with("https://") || text.starts_with("http://");
}

// Tests one value against its field and, for object kinds, recurses through CheckObject. The first
// refusal anywhere in the tree is returned and nothing after it is checked.
Status CheckValue(const json& value, const Field& field, const std::string& path) {
  switch (field.kind) {
    case Kind::kString: {
      if (!value.is_string()) return Refuse(path, "it must be a string");
      if (field.values.empty()) return Status::Ok();
      const auto& text = value.get_ref<const std::string&>();
      for (std::string_view allowed : field.values) {
        if (text == allowed) return Status::Ok();
      }
      return Refuse(path, "\"" + text + "\" is not an allowed value");
    }
    case Kind::kBool:
      return value.is_boolean() ? Status::Ok() : Refuse(path, "it must be true or false");
    // Example: 443 passes; 0 and 65536 fail the range test, and -1, 443.5 and "443" fail because
    // they are not unsigned integers.
    case Kind::kPort:
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() < 1 ||
          value.get<std::uint64_t>() > 65535) {
        return Refuse(path, "it must be a port number");
      }
      return Status::Ok();
    case Kind::kCount:
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() < 1 ||
          value.get<std::uint64_t>() > 100000) {
        return Refuse(path, "it must be a whole number from 1 to 100000");
      }
      return Status::Ok();
    case Kind::kPositive:
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() < 1) {
        return Refuse(path, "it must be a whole number from 1");
      }
      return Status::Ok();
    case Kind::kStringList:
      if (!value.is_array()) return Refuse(path, "it must be a list of strings");
      for (const json& item : value) {
        if (!item.is_string()) return Refuse(path, "it must be a list of strings");
      }
      return Status::Ok();
    case Kind::kHttpUrl:
      if (!value.is_string() || !IsHttpUrl(value.get<std::string>())) {
        return Refuse(path, "it must be an http or https URL");
      }
      return Status::Ok();
    case Kind::kObject:
      return CheckObject(value, *field.shape, path);
    case Kind::kObjectList:
      if (!value.is_array()) return Refuse(path, "it must be a list");
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Each item's path carries its index, so a bad key in the third outbound is reported as
        // "outbounds[2].key".
        const std::string item = path + "[" + std::to_string(i) + "]";
        if (Status s = CheckObject(value[i], *field.shape, item); !s.ok()) return s;
      }
      return Status::Ok();
  }
  // Reached only for a Kind value outside the listed cases.
  return Refuse(path, "unknown field kind");
}

// Returns the variant shape named by the object's selector string, or null with `error` set. Names
// match exactly, so "type": "VLESS" in an outbound is refused. A missing type and "type": 5 are
// refused too, both reported at the path ending in ".type".
const Shape* SelectVariant(const json& value, const Shape& shape, const std::string& path,
                           Status& error) {
  const auto it = value.find(std::string(shape.selector));
  const std::string at = Join(path, shape.selector);
  if (it == value.end() || !it->is_string()) {
    error = Refuse(at, "it must be given as a string");
    return nullptr;
  }
  const auto& name = it->get_ref<const std::string&>();
  for (const auto& [variant, variantShape] : shape.variants) {
    if (name == variant) return variantShape;
  }
  error = Refuse(at, "\"" + name + "\" is not an allowed " + std::string(shape.selector));
  return nullptr;
}

// Checks that the value is an object and that every key it holds is allowed and holds an allowed
// value. With a selector, the variant is picked first, so an unknown type is reported before any
// other key.
Status CheckObject(const json& value, const Shape& shape, const std::string& path) {
  if (!value.is_object()) return Refuse(path, "it must be an object");
  const Shape* fields = &shape;
  if (!shape.selector.empty()) {
    Status error = Status::Ok();
    fields = SelectVariant(value, shape, path, error);
    if (fields == nullptr) return error;
  }
  // Keys are visited in the order the json object stores them. When a document has several faults,
  // which refusal comes first follows that order, not the order of the text.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string here = Join(path, it.key());
    const Field* field = nullptr;
    // The comparison is case-sensitive, so "Server" is refused even though the engine's decoder
    // would read it as "server".
    for (const Field& candidate : fields->fields) {
      if (candidate.key == it.key()) field = &candidate;
    }
    if (field == nullptr) return Refuse(here, "it is not on the allow-list of the document");
    if (Status s = CheckValue(it.value(), *field, here); !s.ok()) return s;
  }
  return Status::Ok();
}

// The engine's decoder matches keys without regard to ASCII case, so two keys
// that differ only in case are the same key to it.
std::string FoldAsciiCase(const std::string& key) {
  std::string out = key;
  for (char& c : out) {
    // Only A to Z change and other bytes are kept, so "Log" and "LOG" both fold to "log".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Parses the text, reporting the first key that appears twice in one object.
json ParseRefusingDuplicates(std::string_view text, std::string& duplicate) {
  // One set of folded keys for each object still open, as a stack that follows the nesting. An
  // inner object's keys never clash with its parent's, so {"a":{"a":1}} is accepted, and each
  // object inside an array gets its own set.
  std::vector<std::set<std::string>> open;
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      // Example: {"log":{},"Log":{}} folds both keys to "log", so the second insert fails and
      // `duplicate` becomes "Log". Only the first repeat is kept, and it is reported by its key
      // alone, without a path.
      case json::parse_event_t::key:
        if (!open.empty() && !open.back().insert(FoldAsciiCase(parsed.get<std::string>())).second &&
            duplicate.empty()) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    // Returning true keeps every value, so the parse result is the whole document.
    return true;
  };
  // With exceptions off, a parse error gives a discarded value instead of throwing. Comments are
  // refused, so text the engine might read differently never passes.
  return json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false,
                     /*ignore_comments=*/false);
}

}  // namespace

// Works in a fixed order: parse, check for repeated keys, check the allow-list, then serialise the
// parsed value; the returned text is what the engine gets. A top-level array or number is reported
// as invalid JSON.
Result<std::string> PrepareSingBoxConfig(std::string_view config) {
  std::string duplicate;
  const json root = ParseRefusingDuplicates(config, duplicate);
  if (root.is_discarded() || !root.is_object()) {
    return Status::Fail("sing-box configuration is not valid JSON.");
  }
  if (!duplicate.empty()) {
    return Refuse(duplicate, "the key is given more than once in one object");
  }
  if (Status s = CheckObject(root, DocumentShape(), ""); !s.ok()) return s;
  // dump can throw a json exception; that is reported as invalid JSON instead of leaving the
  // function.
  try {
    return root.dump();
  } catch (const json::exception&) {
    return Status::Fail("sing-box configuration is not valid JSON.");
  }
}

// Runs the same checks as PrepareSingBoxConfig and throws away the serialised text; a refusal
// keeps its message.
Status CheckSingBoxConfigPolicy(std::string_view config) {
  auto prepared = PrepareSingBoxConfig(config);
  return prepared.ok() ? Status::Ok() : Status::Fail(prepared.error());
}

}  // namespace tavrix::service
