#include "runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/error_text.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace tavrix::service {
namespace {

std::atomic<bool> g_console{false};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void SetConsoleMode(bool console) { g_console.store(console); }
bool IsConsoleMode() { return g_console.load(); }

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out.push_back('/');
  out.append(name);
  return out;
}

std::string RuntimeDirectory() {
  if (IsConsoleMode()) {
    std::string base = platform::LocalAppDataBase();
    if (base.empty()) base = platform::UserRuntimeBase();
    return JoinPath(base, "TavrixVpnDebug");
  }
  return JoinPath(platform::ProgramDataBase(), "TavrixVpn");
}

void EnsureRuntimeDirectory() {
  if (IsConsoleMode() && platform::LocalAppDataBase().empty()) {
    platform::MakeDirectory(platform::UserRuntimeBase(), 0700);
  }
  platform::MakeDirectory(RuntimeDirectory(), 0700);
}

const char* RuntimeFileName(RuntimeFile file) {
  const bool console = IsConsoleMode();
  switch (file) {
    case RuntimeFile::kCredentials:
      return console ? "auth-console.txt" : "auth.txt";
    case RuntimeFile::kOpenVpnProfile:
      return console ? "current-console.ovpn" : "current.ovpn";
    case RuntimeFile::kSingBoxConfig:
      return console ? "current-console.json" : "current.json";
    case RuntimeFile::kPidFile:
      return "vpn.pid";
    case RuntimeFile::kOpenVpnLog:
      return "openvpn.log";
    case RuntimeFile::kSingBoxLog:
      return "sing-box.log";
    case RuntimeFile::kValidationLog:
      return "sing-box-check.log";
    case RuntimeFile::kServiceLog:
      return "service.log";
  }
  return "";
}

std::string RuntimeFilePath(RuntimeFile file) {
  return JoinPath(RuntimeDirectory(), RuntimeFileName(file));
}

void ServiceLog(std::string_view message) {
  const std::string path = RuntimeFilePath(RuntimeFile::kServiceLog);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(path.c_str(), kFlags, 0600);
  if (fd < 0 && errno == ENOENT) {
    // Only the first line of a run usually has to create the folder.
    EnsureRuntimeDirectory();
    fd = ::open(path.c_str(), kFlags, 0600);
  }
  if (fd < 0) return;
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
  // One append per line keeps lines from different threads whole.
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

Status WriteProtectedFile(const std::string& path, std::string_view content) {
  if (content.size() > kMaxProtectedFileSize) return Status::Fail("File content is too large.");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Status::Fail(WindowsErrorText(static_cast<unsigned>(errno)));
  // An existing file keeps its mode through O_TRUNC; make sure it is ours alone.
  ::fchmod(fd, 0600);
  ssize_t written = content.empty() ? 0 : ::write(fd, content.data(), content.size());
  int err = errno;
  ::close(fd);
  if (written < 0) return Status::Fail(WindowsErrorText(static_cast<unsigned>(err)));
  if (static_cast<std::size_t>(written) != content.size()) return Status::Fail("Short file write.");
  return Status::Ok();
}

std::string ReadFileTail(const std::string& path, std::size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return {};
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t offset = size > maxBytes ? size - maxBytes : 0;
  std::string out(std::min(size, maxBytes), '\0');
  ssize_t got = out.empty() ? 0 : ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
  ::close(fd);
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

bool ContainsIgnoreCase(std::string_view text, std::string_view marker) {
  if (marker.empty()) return true;
  if (marker.size() > text.size()) return false;
  for (std::size_t i = 0; i + marker.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < marker.size() && LowerAscii(text[i + j]) == LowerAscii(marker[j])) ++j;
    if (j == marker.size()) return true;
  }
  return false;
}

std::string QuoteArgument(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string DirectoryOf(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return ".";
  return std::string(path.substr(0, cut));
}

std::string ServiceDirectory() {
  std::string self = platform::ExecutablePath();
  return self.empty() ? std::string(".") : DirectoryOf(self);
}

}  // namespace tavrix::service
