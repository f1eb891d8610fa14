// The service's names, its runtime folder and file names, and the small file
// helpers the engine runners share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/status.h"

namespace tavrix::service {

inline constexpr char kServiceName[] = "TavrixVpnSvc";
inline constexpr char kServiceDisplayName[] = "Tavrix VPN Service";
inline constexpr char kServiceDescription[] = "Runs the VPN engine for the Tavrix desktop client.";
// The executable's fixed file name (the service unit always points at it).
inline constexpr char kServiceExecutable[] = "TavrixVpnSvc";
inline constexpr std::size_t kMaxProtectedFileSize = 4194304;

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
// EnsureRuntimeDirectory() for an engine start: also fails, with the error
// text, when the path is there but is not a folder.
Status CreateRuntimeDirectory();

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

// Creates (or truncates) `path` with mode 0600, refusing to follow a symlink,
// and writes `content` in one write.
Status WriteProtectedFile(const std::string& path, std::string_view content);

// Up to the last `maxBytes` bytes of a file; empty when it cannot be read.
std::string ReadFileTail(const std::string& path, std::size_t maxBytes);

// Folder of the running executable, "." when it cannot be found.
std::string ServiceDirectory();
// Same rule for an explicit path (split out for tests).
std::string DirectoryOf(std::string_view path);

// First path of `candidates` that names an existing regular file, or "".
std::string FindFirstExisting(const std::vector<std::string>& candidates);

}  // namespace tavrix::service
