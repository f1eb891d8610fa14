/*
 * Follows an engine's log file by appending reads, splits the new text into whole lines and an
 * unfinished tail, parses each line in the OpenVPN or sing-box form into a level and a message,
 * and matches messages against the markers' success, failure and excuse prefixes. WaitForEngineLog
 * ties these together: each tick it checks the start bound and the engine record, scans for a
 * success first and then a failure, and sleeps on the watch until the log is written or the poll
 * interval passes.
 */
#include "log_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "engine_state.h"
#include "platform/files.h"
#include "runtime.h"
#include "text_helpers.h"

namespace tavrix::service {

// The file is opened afresh on each call; when it cannot be opened or stat'ed, nothing is consumed
// and the held tail is handed back as the partial line.
LogScanner::Look LogScanner::Next() {
  Look look;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    look.partial = carry_;
    return look;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    look.partial = carry_;
    return look;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A new inode or a file shorter than the read offset means the log was replaced or truncated, so
  // reading restarts at its start and the held tail, which belongs to the old text, is dropped.
  if (st.st_ino != inode_ || size < offset_) {
    inode_ = st.st_ino;
    offset_ = 0;
    carry_.clear();
  }
  std::uint64_t available = size - offset_;
  // Only the newest maxRead_ bytes are read: with a bound of 65536, a size of 100000 and offset 0,
  // reading starts at 34464, and the held tail is dropped because it no longer joins the text
  // read.
  if (available > maxRead_) {
    offset_ = size - maxRead_;
    carry_.clear();
    available = maxRead_;
  }
  std::string fresh(static_cast<std::size_t>(available), '\0');
  const long long got =
      fresh.empty() ? 0 : platform::ReadAt(fd, fresh.data(), fresh.size(), offset_);
  ::close(fd);
  // A failed or short read advances the offset only by the bytes actually got, so the rest is read
  // on the next call.
  fresh.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  offset_ += fresh.size();

  std::string text = carry_ + fresh;
  // Everything up to the last newline is handed out as whole lines; what follows is kept and put
  // in front of the next read.
  const std::size_t lastLf = text.rfind('\n');
  if (lastLf == std::string::npos) {
    carry_ = std::move(text);
  } else {
    look.lines = text.substr(0, lastLf + 1);
    carry_ = text.substr(lastLf + 1);
  }
  // The held tail is capped at maxRead_, keeping its newest bytes, so a log without newlines
  // cannot grow it without bound.
  if (carry_.size() > maxRead_) carry_.erase(0, carry_.size() - maxRead_);
  look.partial = carry_;
  return look;
}

namespace {

bool IsDigits(std::string_view text, std::size_t count) {
  if (text.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "YYYY-MM-DD HH:MM:SS" at the start of `text`.
bool IsDateTime(std::string_view text) {
  static constexpr std::string_view kShape = "0000-00-00 00:00:00";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // A '0' in the shape stands for any digit; every other character must match exactly.
    if (kShape[i] == '0' ? !IsDigits(text.substr(i), 1) : text[i] != kShape[i]) return false;
  }
  return true;
}

std::string StripColourCodes(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = line.find('m', i + 2);
      // Only an ESC [ sequence whose 'm' lies within 12 characters of the ESC is removed; a longer
      // or unterminated one is copied as it is.
      if (end != std::string_view::npos && end - i <= 12) {
        i = end;
        continue;
      }
    }
    out.push_back(line[i]);
  }
  return out;
}

bool IsSingBoxLevel(std::string_view word) {
  for (std::string_view level : {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "PANIC"}) {
    if (word == level) return true;
  }
  return false;
}

std::optional<LogMessage> OpenVpnMessage(std::string_view line) {
  // The timestamp fills columns 0 to 18 and a blank must follow at column 19; these lines carry no
  // level, so the level stays empty.
  if (!IsDateTime(line) || line.size() < 20 || line[19] != ' ') return std::nullopt;
  std::string_view rest = line.substr(20);
  if (rest.starts_with("us=")) {
    // A "us=" field needs at least one digit and a following blank: "us=12 msg" leaves "msg",
    // while "us= msg" or "us=12" refuses the line.
    std::size_t digits = 3;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 3 || digits >= rest.size() || rest[digits] != ' ') return std::nullopt;
    rest.remove_prefix(digits + 1);
  }
  return LogMessage{{}, rest};
}

// `line` has no colour codes left. The message view points into `line`.
std::optional<LogMessage> SingBoxMessage(std::string_view line) {
  // A "panic: " line has no timestamp, so the whole line becomes the message at level PANIC.
  if (line.starts_with("panic: ")) return LogMessage{"PANIC", line};
  // "+0800 2026-01-01 00:00:00 LEVEL message"
  if (line.size() > 26 && (line[0] == '+' || line[0] == '-') && IsDigits(line.substr(1), 4) &&
      line[5] == ' ' && IsDateTime(line.substr(6)) && line[25] == ' ') {
    line.remove_prefix(26);
    const std::size_t space = line.find(' ');
    // Only the listed upper-case level names are accepted; a line of this shape with any other
    // word there is not a message.
    if (space == std::string_view::npos || !IsSingBoxLevel(line.substr(0, space))) {
      return std::nullopt;
    }
    return LogMessage{line.substr(0, space), line.substr(space + 1)};
  }
  // "LEVEL[0000] message" or "LEVEL message"
  std::size_t end = 0;
  while (end < line.size() && line[end] >= 'A' && line[end] <= 'Z') ++end;
  const std::string_view level = line.substr(0, end);
  if (!IsSingBoxLevel(level)) return std::nullopt;
  std::string_view rest = line.substr(end);
  if (rest.starts_with("[")) {
    const std::size_t close = rest.find(']');
    // close < 2 refuses "[]", and only digits may stand between the brackets: "INFO[0012] started"
    // yields level INFO and text "started".
    if (close == std::string_view::npos || close < 2 || !IsDigits(rest.substr(1), close - 1)) {
      return std::nullopt;
    }
    rest.remove_prefix(close + 1);
  }
  // A blank must separate the level (or its bracket) from the text, so "INFOx" or a bare "INFO" is
  // not parsed.
  if (!rest.starts_with(" ")) return std::nullopt;
  return LogMessage{level, rest.substr(1)};
}

bool StartsWithAny(std::string_view text, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    if (StartsWithIgnoreCase(text, prefix)) return true;
  }
  return false;
}

// Calls `visit` with each line of `text` that is in the engine's form.
template <typename Visit>
bool AnyMessage(std::string_view text, EngineLogForm form, Visit visit) {
  std::size_t start = 0;
  // Lines end at '\n', so empty text or text ending in a newline yields no extra empty line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The stripped copy must live through the visit, since the parsed message's views point into
    // it.
    const std::string plain = form == EngineLogForm::kSingBox ? StripColourCodes(line) : "";
    const auto message = ParseEngineLogLine(form, form == EngineLogForm::kSingBox ? plain : line);
    // Stops at the first message the visitor accepts; lines not in the engine's form are skipped.
    if (message && visit(*message)) return true;
  }
  return false;
}

bool IsFailureMessage(const LogMessage& message, const EngineLogMarkers& markers) {
  // FATAL and PANIC levels fail whatever the prefixes, but any notFailures substring, matched
  // without regard to case, excuses the message in every case.
  const bool failing = message.level == "FATAL" || message.level == "PANIC" ||
                       StartsWithAny(message.text, markers.failure);
  if (!failing) return false;
  for (const auto& note : markers.notFailures) {
    if (ContainsIgnoreCase(message.text, note)) return false;
  }
  return true;
}

bool HasSuccessMarker(std::string_view text, const EngineLogMarkers& markers) {
  return AnyMessage(text, markers.form, [&](const LogMessage& message) {
    // onMessage sees each parsed message up to and including the first success; an unfinished line
    // handed back again on a later tick is seen again.
    if (markers.onMessage) markers.onMessage(message);
    return IsSuccessMessage(message, markers);
  });
}

bool HasFailureLine(std::string_view text, const EngineLogMarkers& markers) {
  return AnyMessage(text, markers.form,
                    [&](const LogMessage& message) { return IsFailureMessage(message, markers); });
}

}  // namespace

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  // Only the first prefix.size() characters are compared, so a text shorter than the prefix never
  // matches.
  return text.size() >= prefix.size() && ContainsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::optional<LogMessage> ParseEngineLogLine(EngineLogForm form, std::string_view line) {
  return form == EngineLogForm::kOpenVpn ? OpenVpnMessage(line) : SingBoxMessage(line);
}

bool IsSuccessMessage(const LogMessage& message, const EngineLogMarkers& markers) {
  return StartsWithAny(message.text, markers.success);
}

bool IsFailureLine(std::string_view text, const EngineLogMarkers& markers) {
  return HasFailureLine(text, markers);
}

Status WaitForEngineLog(const EngineLogMarkers& markers, pid_t enginePid) {
  constexpr std::size_t kScanBytes = 65536;
  constexpr std::size_t kExcerptBytes = 4096;
  const EngineTimings& timings = Timings();
  LogWatch watch(markers.logPath, enginePid);
  LogScanner scanner(markers.logPath, kScanBytes);
  bool quietTick = false;  // the last wait ended without a log write
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // The bound is checked first on each tick, and the failure carries the last 4096 bytes of the
    // log after the timeout text.
    if (elapsed >= timings.startWait) {
      return Status::Fail(markers.timeoutText + "\n" +
                          ReadFileTail(markers.logPath, kExcerptBytes));
    }
    // IsEngineRunning clears the record and removes the service routes once the engine has died,
    // so an exit is reported at once rather than at the bound.
    if (!IsEngineRunning()) {
      return Status::Fail(markers.exitText + "\n" + ReadFileTail(markers.logPath, kExcerptBytes));
    }
    const LogScanner::Look look = scanner.Next();
    // Success is tested before failure, so a batch holding both counts as started; an unfinished
    // last line may already carry the success marker.
    if (HasSuccessMarker(look.lines, markers) || HasSuccessMarker(look.partial, markers)) {
      return Status::Ok();
    }
    // A line still being written counts for failures only once it has sat
    // unfinished for a whole tick (its end may yet excuse it).
    if (HasFailureLine(look.lines, markers) ||
        (quietTick && HasFailureLine(look.partial, markers))) {
      // A failure returns only the last 64 KiB of the log as its text.
      return Status::Fail(ReadFileTail(markers.logPath, kScanBytes));
    }
    // The sleep never passes the start bound: with 90000 ms allowed and 89800 elapsed it waits 200
    // ms, not the 500 ms poll interval.
    quietTick = !watch.Wait(std::min(timings.pollInterval, timings.startWait - elapsed));
  }
}

}  // namespace tavrix::service
