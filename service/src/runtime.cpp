/*
 * Works out the service's runtime folder and file names from one process-wide console flag, and
 * provides small file helpers the engine runners share. Each path is recomputed on every call from
 * that flag, so SetConsoleMode has to run before any path is taken. Console mode gets its own
 * folder and its own names for the credentials, profile and config files. CreateRuntimeDirectory
 * builds on EnsureRuntimeDirectory, and the read helpers give empty strings instead of errors.
 */
#include "runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace tavrix::service {
namespace {

// Read by every path function; atomic so that any thread can read the value set at start-up.
std::atomic<bool> g_console{false};

}  // namespace

void SetConsoleMode(bool console) { g_console.store(console); }
bool IsConsoleMode() { return g_console.load(); }

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  // Either separator counts as already present, so "dir\" plus "x" gives "dir\x"; an empty
  // directory gives the bare name.
  if (!out.empty() && out.back() != '/' && out.back() != '\\')
    out.push_back(platform::kPathSeparator);
  out.append(name);
  return out;
}

std::string RuntimeDirectory() {
  if (IsConsoleMode()) {
    std::string base = platform::LocalAppDataBase();
    // Falls back to the per-user base when no local app data base is known.
    if (base.empty()) base = platform::UserRuntimeBase();
    return JoinPath(base, "TavrixVpnDebug");
  }
  return JoinPath(platform::ProgramDataBase(), "TavrixVpn");
}

Status EnsureRuntimeDirectory() {
  // With the fallback base, that base is made first (0700), since MakeFolder creates only the last
  // folder.
  if (IsConsoleMode() && platform::LocalAppDataBase().empty()) {
    if (Status s = platform::MakeFolder(platform::UserRuntimeBase(), 0700); !s.ok()) return s;
  }
  return platform::MakeFolder(RuntimeDirectory(), 0700);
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
  // Reached only for a value outside the enum; the path then becomes the directory with a trailing
  // separator.
  return "";
}

std::string RuntimeFilePath(RuntimeFile file) {
  return JoinPath(RuntimeDirectory(), RuntimeFileName(file));
}

Status CreateRuntimeDirectory() {
  if (Status s = EnsureRuntimeDirectory(); !s.ok()) return s;
  struct stat st {};
  // Checked after creation so that a non-folder already at the path is reported.
  if (::stat(RuntimeDirectory().c_str(), &st) != 0) {
    return Status::Fail(WindowsErrorText(static_cast<unsigned>(errno)));
  }
  if (!S_ISDIR(st.st_mode)) return Status::Fail(WindowsErrorText(ENOTDIR));
  return Status::Ok();
}

Status WriteProtectedFile(const std::string& path, std::string_view content) {
  // Checked before creating, so oversized content never creates or truncates the file.
  if (content.size() > kMaxProtectedFileSize) return Status::Fail("File content is too large.");
  auto file = platform::CreateProtectedFile(path);
  if (!file.ok()) return Status::Fail(file.error());
  return platform::WriteAll(file.value().get(), content);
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
  // Example: a 10000-byte file with maxBytes 4096 reads from offset 5904 and gets 4096 bytes.
  const std::size_t offset = size > maxBytes ? size - maxBytes : 0;
  std::string out(std::min(size, maxBytes), '\0');
  const long long got = out.empty() ? 0 : platform::ReadAt(fd, out.data(), out.size(), offset);
  ::close(fd);
  // A short read keeps what arrived; a failed read (negative) leaves the string empty.
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

std::string FindFirstExisting(const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    struct stat st {};
    // A folder of the same name (the engine's own sub-folder) is not the engine.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

std::string DirectoryOf(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  // "vpn.pid" gives "."; a path such as "/x" gives an empty string, because the cut sits at index
  // 0.
  if (cut == std::string_view::npos) return ".";
  return std::string(path.substr(0, cut));
}

std::string ServiceDirectory() {
  std::string folder = platform::ExecutableDirectory();
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace tavrix::service
