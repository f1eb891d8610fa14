// The OpenVPN profile gate: a profile from a local user runs in an engine with
// root rights, so it may hold only the client options listed here. Lines are
// read the way OpenVPN 2.6 reads its configuration file (fgets of 256 bytes,
// parse_line, bypass_doubledash, check_inline_file, read_inline_file), so that
// the gate and the engine never disagree on what a line is, where a block ends
// or which word is the directive. The engine never reads the caller's text:
// the profile it runs is written out again from what this check read.
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "engine_policy.h"
#include "openvpn_options.h"
#include "openvpn_runner.h"

namespace tavrix::service {
namespace {

// OpenVPN reads lines with fgets into 256 bytes; a longer line is cut and its
// rest read as the next line, so a long line could smuggle a directive (or a
// closing tag) past any reader that sees whole lines. Room is kept for the
// carriage return, the line feed and the terminating zero.
constexpr std::size_t kMaxLineBytes = 252;
constexpr std::size_t kMaxParameterBytes = 255;  // OPTION_PARM_SIZE - 1
constexpr std::size_t kMaxWords = 15;            // MAX_PARMS - 1

bool IsEngineSpace(char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)) != 0; }

Status RefuseLine(std::size_t lineNumber, const std::string& reason) {
  return Status::Fail("OpenVPN profile line " + std::to_string(lineNumber) +
                      " is not allowed: " + reason + ".");
}

Status RefuseDirective(const std::string& name, std::size_t lineNumber, const std::string& reason) {
  return Status::Fail("OpenVPN profile directive \"" + name + "\" on line " +
                      std::to_string(lineNumber) + " is not allowed: " + reason + ".");
}

struct SplitLine {
  std::vector<std::string> words;
  std::string error;  // non-empty: the engine would refuse the line
};

// OpenVPN's parse_line: blanks (isspace) separate words, double and single
// quotes group them, a backslash escapes the next character outside single
// quotes, and '#' or ';' where a word would start ends the line.
SplitLine SplitOpenVpnLine(std::string_view line) {
  enum class State { kInitial, kUnquoted, kDoubleQuoted, kSingleQuoted };
  SplitLine out;
  std::string word;
  State state = State::kInitial;
  bool backslash = false;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    const char in = i < line.size() ? line[i] : '\0';
    char ch = 0;
    bool done = false;
    if (!backslash && in == '\\' && state != State::kSingleQuoted) {
      backslash = true;
      continue;
    }
    switch (state) {
      case State::kInitial:
        if (!IsEngineSpace(in)) {
          if (in == ';' || in == '#') return out;
          if (!backslash && in == '"') {
            state = State::kDoubleQuoted;
          } else if (!backslash && in == '\'') {
            state = State::kSingleQuoted;
          } else {
            ch = in;
            state = State::kUnquoted;
          }
        }
        break;
      case State::kUnquoted:
        if (!backslash && IsEngineSpace(in)) {
          done = true;
        } else {
          ch = in;
        }
        break;
      case State::kDoubleQuoted:
        if (!backslash && in == '"') {
          done = true;
        } else {
          ch = in;
        }
        break;
      case State::kSingleQuoted:
        if (in == '\'') {
          done = true;
        } else {
          ch = in;
        }
        break;
    }
    if (done) {
      out.words.push_back(std::move(word));
      word.clear();
      state = State::kInitial;
      if (out.words.size() > kMaxWords) {
        out.error = "it has more words than the engine reads";
        return out;
      }
    }
    if (backslash && ch != 0 && !(ch == '\\' || ch == '"' || IsEngineSpace(ch))) {
      out.error = "a backslash may only escape a backslash, a quote or a blank";
      return out;
    }
    backslash = false;
    if (ch != 0) {
      if (word.size() >= kMaxParameterBytes) {
        out.error = "a word is longer than the engine reads";
        return out;
      }
      word.push_back(ch);
    }
  }
  if (state != State::kInitial) out.error = "a quotation is not closed";
  return out;
}

// The blocks a client profile may carry inline: key material (always data,
// never a file name) and connection entries (directives, checked in turn).
constexpr std::array<std::string_view, 10> kInlineDataTags = {
    "ca",           "cert",        "key",        "tls-auth", "tls-crypt",
    "tls-crypt-v2", "extra-certs", "crl-verify", "pkcs12",   "peer-fingerprint"};

bool IsInlineDataTag(std::string_view tag) {
  for (std::string_view allowed : kInlineDataTags) {
    if (tag == allowed) return true;
  }
  return false;
}

constexpr std::string_view kConnectionClose = "</connection>";

std::string_view LeadingBlanksRemoved(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0) ++i;
  return line.substr(i);
}

// The profile as the engine will read it, written from the checked words:
// one directive or block line per line, comments, blank lines, a byte-order
// mark and carriage returns gone, every word in one canonical quoting.
struct Output {
  std::string text;
  std::vector<std::string> directives;  // names of the top-level directives written
};

// Words of this alphabet need no quotes; any other word is double-quoted with
// a backslash before each backslash and quote, which the engine's parse_line
// reads back as the same word.
bool IsPlainWord(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == ':' || c == '/' || c == '@' ||
                       c == '+' || c == '=' || c == ',';
    if (!plain) return false;
  }
  return true;
}

std::string CanonicalWord(std::string_view word) {
  if (IsPlainWord(word)) return std::string(word);
  std::string out = "\"";
  for (char c : word) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string CanonicalLine(const std::vector<std::string>& words) {
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line.push_back(' ');
    line += i == 0 ? words[0] : CanonicalWord(words[i]);
  }
  return line;
}

struct Cursor {
  std::string_view profile;
  std::size_t next = 0;
  std::size_t lineNumber = 0;
  Output* out = nullptr;
  bool atEnd() const { return next > profile.size(); }
  // The next line without its line feed (and without one final CR, which the
  // service's rewrite drops as well).
  std::string_view take() {
    std::size_t end = profile.find('\n', next);
    if (end == std::string_view::npos) end = profile.size();
    std::string_view line = profile.substr(next, end - next);
    next = end + 1;
    ++lineNumber;
    if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
};

Status CheckLineBytes(std::string_view line, std::size_t lineNumber) {
  if (line.size() > kMaxLineBytes) {
    return RefuseLine(lineNumber, "it is longer than " + std::to_string(kMaxLineBytes) + " bytes");
  }
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      return RefuseLine(lineNumber, "it holds a control character");
    }
  }
  return Status::Ok();
}

std::string_view TrailingBlanksRemoved(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1])) != 0) --end;
  return line.substr(0, end);
}

// Copies an inline block's data up to its closing tag, which the engine finds
// case-sensitively at the start of a line after any blanks. Key material is
// printable ASCII (PEM, hex, base64): anything else is refused.
Status CopyInlineBlock(Cursor& cursor, const std::string& tag, std::size_t openedOn) {
  const std::string close = "</" + tag + ">";
  cursor.out->text += "<" + tag + ">\n";
  while (!cursor.atEnd()) {
    std::string_view line = cursor.take();
    if (Status s = CheckLineBytes(line, cursor.lineNumber); !s.ok()) return s;
    std::string_view rest = LeadingBlanksRemoved(line);
    if (rest.starts_with(close)) {
      if (!LeadingBlanksRemoved(rest.substr(close.size())).empty()) {
        return RefuseLine(cursor.lineNumber, "text follows the closing tag " + close);
      }
      cursor.out->text += close + "\n";
      return Status::Ok();
    }
    if (!LeadingBlanksRemoved(rest).empty() && rest.starts_with("<")) {
      return RefuseLine(cursor.lineNumber, "a tag inside the block <" + tag + ">");
    }
    for (char c : rest) {
      if (static_cast<unsigned char>(c) > 0x7E) {
        return RefuseLine(cursor.lineNumber, "inline key material may hold only ASCII text");
      }
    }
    rest = TrailingBlanksRemoved(rest);
    if (rest.empty()) continue;
    cursor.out->text.append(rest);
    cursor.out->text.push_back('\n');
  }
  return RefuseDirective(tag, openedOn, "the block is not closed");
}

// A credentials line is allowed in any spelling (the engine would read the
// file it names as root): it is never written out, the service adds its own.
bool IsReplacedCredentialsLine(std::string_view line) {
  return IsDirectiveLine(line, "auth-user-pass");
}

Status CheckLines(Cursor& cursor, bool inConnection, std::size_t openedOn);

Status CheckOneLine(Cursor& cursor, std::string_view line, bool inConnection, bool& closed) {
  const std::size_t lineNumber = cursor.lineNumber;
  if (Status s = CheckLineBytes(line, lineNumber); !s.ok()) return s;
  if (inConnection) {
    // The engine ends the block where a line starts with the closing tag,
    // before it reads that line's words.
    std::string_view rest = LeadingBlanksRemoved(line);
    if (rest.starts_with(kConnectionClose)) {
      if (!LeadingBlanksRemoved(rest.substr(kConnectionClose.size())).empty()) {
        return RefuseLine(lineNumber, "text follows the closing tag </connection>");
      }
      closed = true;
      return Status::Ok();
    }
  }
  SplitLine split = SplitOpenVpnLine(line);
  if (!split.error.empty()) return RefuseLine(lineNumber, split.error);
  std::vector<std::string>& words = split.words;
  if (words.empty()) return Status::Ok();
  if (words[0].starts_with("--")) words[0].erase(0, 2);
  const std::string& first = words[0];

  if (words.size() == 1 && first.size() >= 2 && first.front() == '<' && first.back() == '>') {
    const std::string tag = first.substr(1, first.size() - 2);
    if (tag == "connection" && !inConnection) {
      cursor.out->text += "<connection>\n";
      if (Status s = CheckLines(cursor, true, lineNumber); !s.ok()) return s;
      cursor.out->text += "</connection>\n";
      return Status::Ok();
    }
    if (!IsInlineDataTag(tag) || inConnection) {
      return RefuseDirective(tag, lineNumber, "this inline block is not on the allow-list");
    }
    return CopyInlineBlock(cursor, tag, lineNumber);
  }
  if (!inConnection && IsReplacedCredentialsLine(line)) return Status::Ok();
  if (Status s = CheckOpenVpnOption(words, inConnection, lineNumber); !s.ok()) return s;
  const std::string written = CanonicalLine(words);
  if (written.size() > kMaxLineBytes) {
    return RefuseLine(lineNumber, "it is longer than " + std::to_string(kMaxLineBytes) +
                                      " bytes once its words are quoted");
  }
  cursor.out->text += written + "\n";
  if (!inConnection) cursor.out->directives.push_back(first);
  return Status::Ok();
}

Status CheckLines(Cursor& cursor, bool inConnection, std::size_t openedOn) {
  while (!cursor.atEnd()) {
    std::string_view line = cursor.take();
    bool closed = false;
    if (Status s = CheckOneLine(cursor, line, inConnection, closed); !s.ok()) return s;
    if (closed) return Status::Ok();
  }
  if (inConnection) return RefuseDirective("connection", openedOn, "the block is not closed");
  return Status::Ok();
}

}  // namespace

Result<std::string> PrepareOpenVpnProfile(std::string_view profile,
                                          std::string_view credentialsPath) {
  Output output;
  Cursor cursor{profile};
  cursor.out = &output;
  if (Status s = CheckLines(cursor, false, 0); !s.ok()) return s;
  std::string path(credentialsPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const auto has = [&](std::string_view name) {
    for (const std::string& directive : output.directives) {
      if (directive == name) return true;
    }
    return false;
  };
  std::string text = std::move(output.text);
  if (!has("data-ciphers-fallback")) text += "data-ciphers-fallback BF-CBC\n";
  if (!has("connect-retry-max")) text += "connect-retry-max 3\n";
  // A dead server or path is noticed after 30 s of silence (OpenVPN's own
  // default never notices it); a server that pushes its keepalive overrides
  // both values.
  if (!has("keepalive") && !has("ping") && !has("ping-restart") && !has("ping-exit")) {
    text += "ping 5\nping-restart 30\n";
  }
  // The tunnel device stays through a restart: traffic waits in it instead of
  // leaving by the physical network, and the routes on it stay laid.
  if (!has("persist-tun")) text += "persist-tun\n";
  text += "auth-user-pass " + CanonicalWord(path) + "\n";
  return text;
}

Status CheckOpenVpnProfilePolicy(std::string_view profile) {
  auto prepared = PrepareOpenVpnProfile(profile, "auth.txt");
  return prepared.ok() ? Status::Ok() : Status::Fail(prepared.error());
}

}  // namespace tavrix::service
