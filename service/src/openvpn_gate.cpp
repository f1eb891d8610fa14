// The OpenVPN profile gate: a profile from a local user runs in an engine with
// root rights, so it may hold only the client options listed here. Lines are
// read the way OpenVPN 2.6 reads its configuration file (fgets of 256 bytes,
// parse_line, bypass_doubledash, check_inline_file, read_inline_file), so that
// the gate and the engine never disagree on what a line is, where a block ends
// or which word is the directive.
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "engine_policy.h"
#include "engine_runners.h"
#include "openvpn_options.h"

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

struct Cursor {
  std::string_view profile;
  std::size_t next = 0;
  std::size_t lineNumber = 0;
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

// Skips an inline block's data up to its closing tag, which the engine finds
// case-sensitively at the start of a line after any blanks.
Status SkipInlineBlock(Cursor& cursor, const std::string& tag, std::size_t openedOn) {
  const std::string close = "</" + tag + ">";
  while (!cursor.atEnd()) {
    std::string_view line = cursor.take();
    if (Status s = CheckLineBytes(line, cursor.lineNumber); !s.ok()) return s;
    std::string_view rest = LeadingBlanksRemoved(line);
    if (rest.starts_with(close)) {
      if (!LeadingBlanksRemoved(rest.substr(close.size())).empty()) {
        return RefuseLine(cursor.lineNumber, "text follows the closing tag " + close);
      }
      return Status::Ok();
    }
    if (!LeadingBlanksRemoved(rest).empty() && rest.starts_with("<")) {
      return RefuseLine(cursor.lineNumber, "a tag inside the block <" + tag + ">");
    }
  }
  return RefuseDirective(tag, openedOn, "the block is not closed");
}

// A line the service replaces with its own credentials line is allowed in any
// spelling that its rewrite recognises: it never reaches the engine.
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
    if (tag == "connection" && !inConnection) return CheckLines(cursor, true, lineNumber);
    if (!IsInlineDataTag(tag) || inConnection) {
      return RefuseDirective(tag, lineNumber, "this inline block is not on the allow-list");
    }
    return SkipInlineBlock(cursor, tag, lineNumber);
  }
  if (!inConnection && IsReplacedCredentialsLine(line)) return Status::Ok();
  return CheckOpenVpnOption(words, inConnection, lineNumber);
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

Status CheckOpenVpnProfilePolicy(std::string_view profile) {
  Cursor cursor{profile};
  return CheckLines(cursor, false, 0);
}

}  // namespace tavrix::service
