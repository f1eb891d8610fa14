#include "service_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/files.h"
#include "platform/folders.h"
#include "runtime.h"

namespace tavrix::service {
namespace {

std::mutex& ServiceLogMutex() {
  static auto* mutex = new std::mutex;  // never destroyed: threads may log at exit
  return *mutex;
}

std::string StampedLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  int n = std::snprintf(stamp, sizeof stamp, "[%04u-%02u-%02u %02u:%02u:%02u] ",
                        static_cast<unsigned>(local.tm_year + 1900),
                        static_cast<unsigned>(local.tm_mon + 1),
                        static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                        static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
  std::string line;
  line.reserve(static_cast<std::size_t>(n) + message.size() + 2);
  line.append(stamp, static_cast<std::size_t>(n));
  line.append(message);
  line.append("\r\n");
  return line;
}

// Length of the UTF-8 sequence starting at text[i], 0 when it is not a valid one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if (length == 3 && lead == 0xE0 && byte(i + 1) < 0xA0) return 0;
  if (length == 3 && lead == 0xED && byte(i + 1) >= 0xA0) return 0;
  if (length == 4 && lead == 0xF0 && byte(i + 1) < 0x90) return 0;
  if (length == 4 && lead == 0xF4 && byte(i + 1) >= 0x90) return 0;
  return length;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*X", prefix, digits, value);
  out += buffer;
}

}  // namespace

std::string LogField(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kLogFieldCharacters * 4) + 16);
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < text.size() && characters < kLogFieldCharacters) {
    const auto c = static_cast<unsigned char>(text[i]);
    ++characters;
    if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, "\\x", c, 2);
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (std::size_t length = Utf8Length(text, i); length == 0) {
      AppendHex(out, "\\x", c, 2);
      ++i;
    } else {
      // C1 controls (U+0080-U+009F) and the line and paragraph separators
      // break lines in some viewers.
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      const bool c1 = c == 0xC2 && b1 < 0xA0;
      const bool separator =
          c == 0xE2 && b1 == 0x80 && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
      if (c1) {
        AppendHex(out, "\\u", b1, 4);
      } else if (separator) {
        AppendHex(out, "\\u", 0x2000u + static_cast<unsigned char>(text[i + 2]) - 0x80u, 4);
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
    }
  }
  if (i < text.size()) out += "...[cut, " + std::to_string(text.size()) + " bytes in all]";
  return out;
}

void ServiceLog(std::string_view message) {
  const std::string line = StampedLine(message);
  std::lock_guard lock(ServiceLogMutex());
  // In the shared /tmp fallback the folder is checked before every line: it
  // must never be someone else's.
  if (platform::IsSharedTmpFallback(RuntimeDirectory())) {
    if (Status s = EnsureRuntimeDirectory(); !s.ok()) {
      std::fprintf(stderr, "%s\n", s.error().c_str());
      return;
    }
  }
  // The log stays open between lines (every request writes a few); it is
  // opened again when its path changes, when it was removed, and after it
  // rolled over.
  static auto* open = new platform::UniqueFd;  // guarded by ServiceLogMutex()
  static auto* openPath = new std::string;
  const std::string path = RuntimeFilePath(RuntimeFile::kServiceLog);
  const auto reopen = [&]() -> bool {
    auto log = platform::OpenAppendFile(path);
    if (!log.ok()) {
      // Only the first line of a run usually has to create the folder.
      if (Status s = EnsureRuntimeDirectory(); !s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
      }
      log = platform::OpenAppendFile(path);
    }
    open->reset();
    openPath->clear();
    if (!log.ok()) return false;
    *open = std::move(log.value());
    *openPath = path;
    return true;
  };
  struct stat st {};
  if (!open->valid() || *openPath != path || ::fstat(open->get(), &st) != 0 || st.st_nlink == 0) {
    if (!reopen() || ::fstat(open->get(), &st) != 0) return;
  }
  if (static_cast<std::size_t>(st.st_size) + line.size() > kServiceLogRollOver) {
    open->reset();  // closed first: Windows renames no file that is open
    (void)platform::RenameReplacing(path, path + ".1");
    if (!reopen()) return;
  }
  // One append per line keeps lines whole, also against other processes.
  (void)platform::WriteAll(open->get(), line);
}

}  // namespace tavrix::service
