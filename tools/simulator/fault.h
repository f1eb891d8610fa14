// Failure rules: what the simulator does to the answers of matching requests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "http.h"

namespace tavrix::sim {

struct Fault {
  std::string path = "*";     // exact path, "*" for every /api/ path, or a prefix ending in "*"
  std::optional<int> status;  // HTTP status of the answer
  int delayMs = 0;            // wait before answering
  std::optional<std::string>
      body;                      // replacement body, sent as is ("body", or "body_hex" for bytes)
  std::optional<json> envelope;  // replacement JSON body
  std::optional<json> code;      // replacement envelope code (number or text)
  std::optional<json> msg;       // its msg (absent when not given)
  bool badUtf8 = false;          // put a malformed UTF-8 sequence into the answer
  std::optional<size_t> padTo;   // answer padded with spaces (or cut) to exactly this many bytes
  std::optional<size_t> truncateAt;  // announce the whole length, send this many bytes, close
  bool endless = false;              // a chunked body that never ends
  int times = -1;                    // how many requests it hits; -1 until cleared

  static Fault fromJson(const json& j);  // throws std::invalid_argument
  bool matches(const std::string& requestPath) const;
  bool replacesAnswer() const;
  Reply replacement() const;
  // Status, malformed UTF-8 and padding applied to an answer (replacement or normal).
  void shape(Reply& reply) const;
};

}  // namespace tavrix::sim
