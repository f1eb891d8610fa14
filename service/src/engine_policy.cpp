/*
 * Checks an engine's profile or configuration before the service runs it, and returns a failure
 * that names the offending item. For OpenVPN profiles, each line is split the way the engine reads
 * it and unwrapped from its '--' and 'setenv opt' forms, and its directive or block tag is matched
 * against refusal lists; inline blocks other than connection are skipped as data until their
 * closing tag. For sing-box, the JSON is parsed with comments allowed, the top-level sections are
 * checked for log files, control APIs, listeners and tor, and then the whole tree is walked for
 * file paths. Keys are folded the way the engine folds them, so differently cased spellings of a
 * key are checked too.
 */
#include "engine_policy.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine_runners.h"

namespace tavrix::service {
namespace {

// ---------------------------------------------------------------- OpenVPN

std::string LowerAscii(std::string text) {
  // Only ASCII letters change; bytes above 0x7F are copied as they are.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// '\0' counts as blank so that the sentinel appended after the last character finishes an unquoted
// word.
bool IsBlank(char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)) != 0; }

// Splits one profile line the way the engine does: blanks separate words,
// double and single quotes group them, a backslash escapes the next character
// (not inside single quotes), and a word starting with '#' or ';' ends the line.
std::vector<std::string> SplitProfileLine(std::string_view line) {
  // kInitial is between words; the other states are inside an unquoted, double-quoted or
  // single-quoted word.
  enum class State { kInitial, kUnquoted, kDoubleQuoted, kSingleQuoted };
  std::vector<std::string> words;
  std::string word;
  State state = State::kInitial;
  bool backslash = false;
  // An empty word is still pushed, so `a ""` gives {"a", ""}.
  auto finish = [&] {
    words.push_back(word);
    word.clear();
    state = State::kInitial;
  };
  // i runs one past the end with a '\0' sentinel, so the loop itself finishes a trailing unquoted
  // word.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    const char c = i < line.size() ? line[i] : '\0';
    // The backslash is consumed, and the next character is then taken literally; inside single
    // quotes a backslash is an ordinary character.
    if (!backslash && c == '\\' && state != State::kSingleQuoted) {
      backslash = true;
      continue;
    }
    switch (state) {
      case State::kInitial:
        if (!IsBlank(c)) {
          // A comment character only counts at the start of a word, so "a#b" stays one word.
          if (!backslash && (c == '#' || c == ';')) return words;
          if (!backslash && c == '"') {
            state = State::kDoubleQuoted;
          } else if (!backslash && c == '\'') {
            state = State::kSingleQuoted;
          } else {
            word.push_back(c);
            state = State::kUnquoted;
          }
        }
        break;
      case State::kUnquoted:
        if (!backslash && IsBlank(c)) {
          finish();
        } else {
          word.push_back(c);
        }
        break;
      case State::kDoubleQuoted:
        // The '\0' sentinel is never stored; an escaped double quote is kept as part of the word.
        if (!backslash && c == '"') {
          finish();
        } else if (c != '\0') {
          word.push_back(c);
        }
        break;
      case State::kSingleQuoted:
        // The backslash flag is never set in this state, so the next single quote always closes
        // the word.
        if (c == '\'') {
          finish();
        } else if (c != '\0') {
          word.push_back(c);
        }
        break;
    }
    backslash = false;
  }
  // An unterminated quote still gives a word (the engine takes it as such).
  if (state != State::kInitial && !word.empty()) words.push_back(word);
  return words;
}

// Each kind other than kNone maps to a reason text in RefusalReason.
enum class Refusal {
  kNone,
  kProgram,
  kCode,
  kProviders,
  kManagement,
  kWritesFile,
  kReadsPlace,
  kKeyFile
};

// Names are compared exactly, except that any name beginning with "management" (for example
// "management-hold") is refused; the first list that matches decides the kind.
Refusal ClassifyDirective(const std::string& name) {
  static const char* const kPrograms[] = {"up",
                                          "down",
                                          "route-up",
                                          "route-pre-down",
                                          "ipchange",
                                          "tls-verify",
                                          "tls-crypt-v2-verify",
                                          "auth-user-pass-verify",
                                          "client-connect",
                                          "client-disconnect",
                                          "learn-address",
                                          "client-crresponse",
                                          "iproute"};
  static const char* const kCode[] = {"plugin", "engine"};
  static const char* const kProviders[] = {"providers", "pkcs11-providers"};
  static const char* const kWrites[] = {
      "log",     "log-append", "writepid", "status", "replay-persist", "tls-export-cert",
      "tmp-dir", "genkey",     "daemon",   "syslog"};
  static const char* const kPlaces[] = {"config", "cd"};
  static const char* const kKeys[] = {"ca",         "cert",
                                      "key",        "pkcs12",
                                      "dh",         "extra-certs",
                                      "crl-verify", "capath",
                                      "secret",     "tls-auth",
                                      "tls-crypt",  "tls-crypt-v2",
                                      "askpass",    "http-proxy-user-pass"};
  for (const char* n : kPrograms)
    if (name == n) return Refusal::kProgram;
  for (const char* n : kCode)
    if (name == n) return Refusal::kCode;
  for (const char* n : kProviders)
    if (name == n) return Refusal::kProviders;
  if (name.starts_with("management")) return Refusal::kManagement;
  for (const char* n : kWrites)
    if (name == n) return Refusal::kWritesFile;
  for (const char* n : kPlaces)
    if (name == n) return Refusal::kReadsPlace;
  for (const char* n : kKeys)
    if (name == n) return Refusal::kKeyFile;
  return Refusal::kNone;
}

// kNone gives an empty text; both callers only ask for a real refusal.
const char* RefusalReason(Refusal refusal) {
  switch (refusal) {
    case Refusal::kProgram:
      return "it runs a program";
    case Refusal::kCode:
      return "it loads outside code into the engine";
    case Refusal::kProviders:
      return "the service chooses the crypto providers itself";
    case Refusal::kManagement:
      return "it opens the engine's management interface";
    case Refusal::kWritesFile:
      return "it writes a file at a chosen path";
    case Refusal::kReadsPlace:
      return "it reads files from a chosen place";
    case Refusal::kKeyFile:
      return "key and credential material must be given inline, not as a file path";
    case Refusal::kNone:
      break;
  }
  return "";
}

Status RefuseDirective(const std::string& name, std::size_t lineNumber, const char* reason) {
  return Status::Fail("OpenVPN profile directive \"" + name + "\" on line " +
                      std::to_string(lineNumber) + " is not allowed: " + reason + ".");
}

// The directive of one split line, after the engine's own rewrites: a leading
// "--" is dropped, and "setenv opt <directive> ..." stands for the directive.
std::vector<std::string> EffectiveWords(std::vector<std::string> words) {
  // The loop repeats so that nested forms unwrap: "--setenv opt --setenv opt up x" becomes "up x"
  // after two rounds.
  for (;;) {
    if (!words.empty() && words[0].starts_with("--")) words[0].erase(0, 2);
    if (words.size() >= 2 && LowerAscii(words[0]) == "setenv" && LowerAscii(words[1]) == "opt") {
      words.erase(words.begin(), words.begin() + 2);
      continue;
    }
    return words;
  }
}

// At most three digits keeps stoi in range; leading zeros are accepted, so "001" passes a limit of
// 1, while "2" does not.
bool IsWholeNumberAtMost(const std::string& text, int limit) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoi(text) <= limit;
}

Status CheckDirective(std::string_view line, const std::vector<std::string>& words,
                      std::size_t lineNumber) {
  // A line with no words (blank or comment only) has nothing to check.
  if (words.empty()) return Status::Ok();
  const std::string name = LowerAscii(words[0]);
  if (name == "auth-user-pass" && !IsDirectiveLine(line, "auth-user-pass")) {
    // Only the plain spelling is replaced by the service's credentials line;
    // any other would make the engine read a chosen file as credentials.
    return RefuseDirective(name, lineNumber,
                           "the service supplies the credentials; write the directive plainly");
  }
  if (name == "script-security") {
    // A missing level is refused as well; only levels 0 and 1 pass.
    if (words.size() < 2 || !IsWholeNumberAtMost(words[1], 1)) {
      return RefuseDirective(name, lineNumber,
                             "a script-security level above 1 lets it run programs");
    }
    return Status::Ok();
  }
  // words[0] is the directive name, so words[3] is its third argument: "http-proxy host 8080
  // creds.txt" is refused, while "http-proxy host 8080 auto" passes on to the lists below.
  if (name == "http-proxy" && words.size() >= 4) {
    // The third argument is a credentials file unless it asks for the
    // engine's own prompt modes.
    const std::string mode = LowerAscii(words[3]);
    if (mode != "auto" && mode != "auto-nct") {
      return RefuseDirective(name, lineNumber, RefusalReason(Refusal::kKeyFile));
    }
  }
  // Every other name, including an allowed script-security or http-proxy, ends here through the
  // refusal lists.
  const Refusal refusal = ClassifyDirective(name);
  if (refusal != Refusal::kNone) return RefuseDirective(name, lineNumber, RefusalReason(refusal));
  return Status::Ok();
}

// ---------------------------------------------------------------- sing-box

using nlohmann::json;

// Keys are matched the way the engine's decoder matches them: without regard
// to case (including the two non-ASCII letters that fold to 's' and 'k').
std::string FoldKey(const std::string& key) {
  // ASCII letters are lowered and the two multi-byte sequences named below become 's' and 'k';
  // every other byte is copied unchanged. The bounds checks make a truncated sequence fall through
  // to a byte-by-byte copy.
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto b = static_cast<unsigned char>(key[i]);
    if (b == 0xC5 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) == 0xBF) {
      out.push_back('s');  // U+017F LATIN SMALL LETTER LONG S
      i += 1;
    } else if (b == 0xE2 && i + 2 < key.size() && static_cast<unsigned char>(key[i + 1]) == 0x84 &&
               static_cast<unsigned char>(key[i + 2]) == 0xAA) {
      out.push_back('k');  // U+212A KELVIN SIGN
      i += 2;
    } else {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
    }
  }
  return out;
}

// The path names the field as written in the document, for example log.output.
Status RefuseField(const std::string& path, const std::string& reason) {
  return Status::Fail("sing-box configuration field \"" + path + "\" is not allowed: " + reason +
                      ".");
}

// null, an empty list or object, false and "" count as unset, so a field that is present but empty
// passes; numbers, even 0, never count as empty.
bool IsEmptyValue(const json& value) {
  return value.is_null() || (value.is_array() && value.empty()) ||
         (value.is_object() && value.empty()) || (value.is_boolean() && !value.get<bool>()) ||
         (value.is_string() && value.get<std::string>().empty());
}

// Every member of `object` whose folded key is `key`.
std::vector<std::pair<std::string, const json*>> Members(const json& object, const char* key) {
  // Every member whose folded key matches is returned, so "Output" and "output" in one object are
  // both checked, each under its own spelling.
  std::vector<std::pair<std::string, const json*>> found;
  if (!object.is_object()) return found;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (FoldKey(it.key()) == key) found.emplace_back(it.key(), &it.value());
  }
  return found;
}

// The first string-valued type member wins; a non-object, or one with no such member, gives "".
std::string TypeOf(const json& object) {
  for (const auto& [key, value] : Members(object, "type")) {
    if (value->is_string()) return value->get<std::string>();
  }
  return {};
}

// Walks the whole document for fields that name files, wherever they sit.
Status CheckPaths(const json& node, const std::string& path) {
  // Depth-first, stopping at the first refusal; the path grows from the original keys and indexes,
  // as in route.rule_set[0].path.
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      const std::string key = FoldKey(it.key());
      const std::string here = path.empty() ? it.key() : path + "." + it.key();
      // Any key ending in "_path" (for example "certificate_path") or equal to data_directory is
      // refused once it holds a non-empty value.
      if (key.ends_with("_path") || key == "data_directory") {
        if (!IsEmptyValue(it.value())) {
          return RefuseField(here, "the engine would read or write a file at a chosen path");
        }
      }
      // A "path" member does not end in "_path", so rule sets are checked for it separately; it is
      // refused even when empty.
      if (key == "rule_set" && it.value().is_array()) {
        for (std::size_t i = 0; i < it.value().size(); ++i) {
          const json& set = it.value()[i];
          // Entries that are not objects are skipped, as they cannot name a type or a path.
          if (!set.is_object()) continue;
          const std::string entry = here + "[" + std::to_string(i) + "]";
          if (FoldKey(TypeOf(set)) == "local") {
            return RefuseField(entry + ".type", "local rule sets read files at a chosen path");
          }
          if (!Members(set, "path").empty()) {
            return RefuseField(entry + ".path", "rule sets may not name a file");
          }
        }
      }
      // Recursion also enters rule_set entries that passed the checks above.
      if (Status s = CheckPaths(it.value(), here); !s.ok()) return s;
    }
  } else if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      if (Status s = CheckPaths(node[i], path + "[" + std::to_string(i) + "]"); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

// Only the top-level keys are looked at here; the caller has already ensured that root is an
// object.
Status CheckTopLevel(const json& root) {
  for (auto it = root.begin(); it != root.end(); ++it) {
    const std::string key = FoldKey(it.key());
    const json& value = it.value();
    if (key == "log") {
      // Any non-empty output under log is refused, whatever its spelling.
      for (const auto& [name, output] : Members(value, "output")) {
        if (!IsEmptyValue(*output)) {
          return RefuseField(it.key() + "." + name,
                             "the engine would write its log to a chosen file");
        }
      }
    } else if (key == "experimental") {
      // Each part is refused once present and non-empty, under any case spelling.
      for (const char* part : {"cache_file", "clash_api", "v2ray_api"}) {
        for (const auto& [name, member] : Members(value, part)) {
          if (!IsEmptyValue(*member)) {
            return RefuseField(it.key() + "." + name,
                               "it writes files or opens a control interface to other programs");
          }
        }
      }
    } else if (key == "services" || key == "endpoints") {
      // Any non-empty value is refused, whatever its shape.
      if (!IsEmptyValue(value)) {
        return RefuseField(it.key(), "it opens the machine to connections from others");
      }
    } else if (key == "inbounds" && value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        // The type is compared as written, not folded, so only the exact text "tun" passes; an
        // entry with no type gives "" and is refused.
        const std::string type = TypeOf(value[i]);
        if (type != "tun") {
          return RefuseField(it.key() + "[" + std::to_string(i) + "].type",
                             "inbound type \"" + type +
                                 "\" accepts connections from other programs; only the "
                                 "virtual network device may be used");
        }
      }
    } else if (key == "inbounds" && !IsEmptyValue(value)) {
      // A non-list inbounds is refused unless it is empty, such as null.
      return RefuseField(it.key(), "inbounds must be a list");
    } else if (key == "outbounds" && value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        // tor is compared folded, so "Tor" is refused too.
        if (FoldKey(TypeOf(value[i])) == "tor") {
          return RefuseField(it.key() + "[" + std::to_string(i) + "].type",
                             "tor outbounds run a program and keep files of their own");
        }
      }
    }
  }
  return Status::Ok();
}

}  // namespace

Status CheckOpenVpnProfilePolicy(std::string_view profile) {
  // lineNumber counts from 1 for the messages; the loop's <= lets a last line without a newline be
  // read, while a trailing newline yields one empty line that is skipped.
  std::size_t lineNumber = 0;
  std::string openBlock;  // tag of the inline block being skipped
  std::size_t start = 0;
  while (start <= profile.size()) {
    std::size_t end = profile.find('\n', start);
    if (end == std::string_view::npos) end = profile.size();
    std::string_view line = profile.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // A UTF-8 byte-order mark on the first line is dropped before splitting.
    if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Inside a data block, only the closing tag is looked for, after leading blanks and without
    // regard to case; nothing else in the block is checked. Example: "<ca>" is closed by "</CA>".
    if (!openBlock.empty()) {
      std::size_t first = line.find_first_not_of(" \t\r");
      std::string_view rest =
          first == std::string_view::npos ? std::string_view() : line.substr(first);
      // The prefix length covers "</", the tag and ">", so text after the closing tag on the same
      // line is ignored.
      if (LowerAscii(std::string(rest.substr(0, openBlock.size() + 3))) == "</" + openBlock + ">") {
        openBlock.clear();
      }
      continue;
    }
    std::vector<std::string> words = EffectiveWords(SplitProfileLine(line));
    if (words.empty()) continue;
    const std::string& first = words[0];
    // A single word in angle brackets opens a block; the size check rules out "<>".
    if (words.size() == 1 && first.size() > 2 && first.front() == '<' && first.back() == '>') {
      const std::string tag = LowerAscii(first.substr(1, first.size() - 2));
      // Connection blocks hold directives; every other block holds data.
      if (tag == "connection") continue;
      const Refusal refusal = ClassifyDirective(tag);
      // Key and credential blocks are allowed because they are inline, and are skipped as data:
      // "<ca>" passes, while "<plugin>" is refused.
      if (refusal != Refusal::kNone && refusal != Refusal::kKeyFile) {
        return RefuseDirective(tag, lineNumber, RefusalReason(refusal));
      }
      openBlock = tag;
      continue;
    }
    // Lines inside a connection block are checked as directives, so its closing tag, like any word
    // starting with "</", is simply passed over.
    if (first.starts_with("</")) continue;  // end of a connection block
    if (Status s = CheckDirective(line, words, lineNumber); !s.ok()) return s;
  }
  return Status::Ok();
}

Status CheckSingBoxConfigPolicy(std::string_view config) {
  // With exceptions off, a parse error gives a discarded value instead of throwing, and comments
  // in the text are accepted.
  json root = json::parse(config.begin(), config.end(), nullptr, /*allow_exceptions=*/false,
                          /*ignore_comments=*/true);
  if (root.is_discarded() || !root.is_object()) {
    return Status::Fail("sing-box configuration is not valid JSON.");
  }
  // Top-level sections are checked first, then the whole tree for paths; the first refusal is
  // returned.
  if (Status s = CheckTopLevel(root); !s.ok()) return s;
  return CheckPaths(root, "");
}

}  // namespace tavrix::service
