// Runtime folder, file names and the small file helpers the engine runners share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tavrix/status.h"

namespace tavrix::service {

inline constexpr char kServiceName[] = "TavrixVpnSvc";
inline constexpr char kServiceDisplayName[] = "Tavrix VPN Service";
inline constexpr char kServiceDescription[] = "Runs the VPN engine for the Tavrix desktop client.";
// The executable's fixed file name (the service unit always points at it).
inline constexpr char kServiceExecutable[] = "TavrixVpnSvc";
inline constexpr std::size_t kMaxProtectedFileSize = 4194304;
// service.log moves to service.log.1 (replacing it) before it would pass this size.
inline constexpr std::size_t kServiceLogRollOver = 10 * 1024 * 1024;
// Client-supplied text in a log line is cut after this many characters.
inline constexpr std::size_t kLogFieldCharacters = 256;

// Console mode is set once at start-up by "--console".
void SetConsoleMode(bool console);
bool IsConsoleMode();

// Empty directory: the name alone; a directory ending in a separator: the name
// directly after it; otherwise a slash in between.
std::string JoinPath(std::string_view directory, std::string_view name);

// <ProgramData base>/TavrixVpn in service mode, <LocalAppData base>/TavrixVpnDebug in
// console mode. Computed on every call.
std::string RuntimeDirectory();
// Creates RuntimeDirectory() (only the last folder, 0700). The /tmp fallback
// of console mode must be this user's private folder, or it is refused.
Status EnsureRuntimeDirectory();

enum class RuntimeFile {
  kCredentials,
  kOpenVpnProfile,
  kSingBoxConfig,
  kPidFile,
  kOpenVpnLog,
  kSingBoxLog,
  kValidationLog,
  kServiceLog,
};
// The file's name for the current mode.
const char* RuntimeFileName(RuntimeFile file);
std::string RuntimeFilePath(RuntimeFile file);

// Appends one time-stamped line to service.log; never fails towards the caller.
// Text that came from a client goes through LogField first.
void ServiceLog(std::string_view message);
// Text from outside (a client's request, an answer built from it) made fit for
// one log line: control characters, C1 controls, line separators and invalid
// UTF-8 escaped (\n, \x1b, \u0085), cut after kLogFieldCharacters characters
// with a marker giving the full size.
std::string LogField(std::string_view text);

// Creates (or truncates) `path` with mode 0600, refusing to follow a symlink,
// and writes `content` in one write.
Status WriteProtectedFile(const std::string& path, std::string_view content);

// Up to the last `maxBytes` bytes of a file; empty when it cannot be read.
std::string ReadFileTail(const std::string& path, std::size_t maxBytes);

// ASCII case-insensitive substring test; an empty marker is always found.
bool ContainsIgnoreCase(std::string_view text, std::string_view marker);

// The text as one double-quoted argument, with a backslash before each quote.
std::string QuoteArgument(std::string_view text);

// Folder of the running executable, "." when it cannot be found.
std::string ServiceDirectory();
// Same rule for an explicit path (split out for tests).
std::string DirectoryOf(std::string_view path);

}  // namespace tavrix::service
