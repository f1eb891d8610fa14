// Sleeps between two looks at an engine log, waking early when the log is
// written or the engine exits, so a start answers within milliseconds of the
// engine's marker while the fixed tick still bounds every wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "tavrix/status.h"

namespace tavrix::service {

class LogWatch {
 public:
  // Watches the folder of `logPath` for writes to that file (it may not exist
  // yet) and, when `pid` is not 0, that process's exit. Falls back to plain
  // sleeping when the kernel offers neither.
  LogWatch(const std::string& logPath, pid_t pid);

  // Returns after `timeout` (false), or earlier (true) when the log changed or
  // the process exited since the previous call.
  bool Wait(std::chrono::milliseconds timeout);

 private:
  bool DrainEvents();  // true when an event named our file

  std::string name_;
  platform::UniqueFd inotify_;
  platform::UniqueFd pidfd_;
};

// Reads what an engine appended to its log since the previous look, at most
// `maxRead` bytes at a time (when more has been appended, only its last
// `maxRead` bytes are read, like a tail). A log that was replaced or truncated
// is read again from its start.
class LogScanner {
 public:
  explicit LogScanner(std::string path, std::size_t maxRead = 65536)
      : path_(std::move(path)), maxRead_(maxRead) {}

  struct Look {
    std::string lines;    // complete lines appended since the previous look
    std::string partial;  // the line still being written (also in later looks)
  };
  Look Next();

 private:
  std::string path_;
  std::size_t maxRead_;
  std::uint64_t offset_ = 0;
  ino_t inode_ = 0;
  std::string carry_;
};

// The engine's own line forms. Text a profile, a server or a host name puts
// into a log line (OpenVPN echoes host names in its resolve errors) must never
// read as the engine's own report, so markers count only at the start of the
// message of a line in the engine's form:
//   OpenVPN:  "2026-01-01 00:00:00 <message>" or "... us=<n> <message>"
//   sing-box: "INFO[0000] <message>", "+0800 2026-01-01 00:00:00 INFO <message>"
//             or "INFO <message>" (colour codes around the level allowed), and
//             the Go runtime's "panic: ..." (level PANIC)
enum class EngineLogForm { kOpenVpn, kSingBox };

struct LogMessage {
  std::string_view level;  // sing-box's level word, upper case; empty for OpenVPN
  std::string_view text;   // the message after the time stamp (and level)
};
// The message of one log line (no line feed) in the engine's form, or nullopt
// for any other line.
std::optional<LogMessage> ParseEngineLogLine(EngineLogForm form, std::string_view line);
// ASCII case-insensitive prefix test.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// What one engine's start looks like in its log. Success and failure markers
// are message prefixes; sing-box's FATAL and PANIC lines always fail.
struct EngineLogMarkers {
  std::string logPath;
  EngineLogForm form = EngineLogForm::kOpenVpn;
  std::vector<std::string> success;
  std::vector<std::string> failure;
  // Lines holding one of these never count as failures (an engine's notes
  // about options it skips and carries on without).
  std::vector<std::string> notFailures;
  std::string timeoutText;  // e.g. "Timed out waiting for OpenVPN to connect."
  std::string exitText;     // e.g. "OpenVPN exited before connecting."
  // Sees every message in the engine's form as the wait reads it.
  std::function<void(const LogMessage&)> onMessage;
};

// Whether a message in the engine's form is its success report.
bool IsSuccessMessage(const LogMessage& message, const EngineLogMarkers& markers);
// Whether any line of `text` is one of the engine's own failure lines.
bool IsFailureLine(std::string_view text, const EngineLogMarkers& markers);

// The runners' wait: until the start bound has passed (failure: timeoutText,
// LF, the last 4 KiB of the log), the engine has gone (exitText, LF, the last
// 4 KiB), the log shows a success marker (success) or a failure marker
// (failure: the last 64 KiB of the log). Looks again on every log write and
// at least every poll interval, reading only what was appended since.
Status WaitForEngineLog(const EngineLogMarkers& markers, pid_t enginePid);

}  // namespace tavrix::service
