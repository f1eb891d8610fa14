// Known folders on Windows.
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>

#include "platform/folders.h"
#include "platform/text.h"
#include "tavrix/build_settings.h"

namespace tavrix::platform {
namespace {

// Returns an empty string when the lookup fails. Any returned buffer is freed with CoTaskMemFree
// whether or not the call succeeded.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) {
    out = WideToUtf8(path);
  }
  if (path != nullptr) ::CoTaskMemFree(path);
  return out;
}

std::string Join(std::string base, std::string_view name) {
  // A backslash is added only when base does not already end in a separator: "C:\Data" and
  // "C:\Data\" both give "C:\Data\x".
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base.push_back('\\');
  base.append(name);
  return base;
}

}  // namespace

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// TAVRIX_PROGRAMDATA, else FOLDERID_ProgramData, else C:\ProgramData.
std::string ProgramDataBase() {
  const std::string known = KnownFolder(FOLDERID_ProgramData);
  // TAVRIX_PROGRAMDATA wins when set. The known folder is looked up either way, and C:\ProgramData
  // is used only when that lookup fails.
  return EnvOr("TAVRIX_PROGRAMDATA", known.empty() ? std::string("C:\\ProgramData") : known);
}

// XDG_DATA_HOME (tests), else FOLDERID_LocalAppData, else the public fallback.
std::string LocalAppDataBase() {
  const std::string known = KnownFolder(FOLDERID_LocalAppData);
  // XDG_DATA_HOME overrides the known folder here too, under the same name as on POSIX.
  return EnvOr("XDG_DATA_HOME",
               known.empty() ? std::string("C:\\Users\\Public\\AppData\\Local") : known);
}

std::string ApplicationSupportDirectory(const std::string& base, std::string_view company,
                                        std::string_view product) {
  if (base.empty()) return {};
  return Join(Join(base, company), product);
}

std::string ApplicationSupportDirectory() {
  return ApplicationSupportDirectory(LocalAppDataBase());
}

// The runtime base is the LocalAppData folder; there is no /tmp fallback to check.
std::string UserRuntimeBase() { return LocalAppDataBase(); }

// No mode is applied. An existing entry counts only when it is a folder.
bool MakeDirectory(const std::string& path, unsigned) {
  const std::wstring wide = Utf8ToWide(path);
  if (::CreateDirectoryW(wide.c_str(), nullptr)) return true;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Nothing counts as a shared fallback here, so MakeFolder never takes a private-folder path.
bool IsSharedTmpFallback(const std::string&) { return false; }

// This only creates the folder through MakeFolder; no owner or access check is made.
Status MakePrivateFolder(const std::string& path) { return MakeFolder(path, 0700); }

Status MakeFolder(const std::string& path, unsigned mode) {
  if (MakeDirectory(path, mode)) return Status::Ok();
  // The failure text carries no system error text.
  return Status::Fail("Unable to create folder " + path);
}

std::string CanonicalPath(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  // Access 0 with full sharing opens the path only to ask its final name.
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file.
  const HANDLE h =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring buffer(1024, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED);
  ::CloseHandle(h);
  // n at or above the buffer size means the name did not fit, so a path of 1024 characters or more
  // returns the input.
  if (n == 0 || n >= buffer.size()) return path;
  buffer.resize(n);
  // The "\\?\" prefix is stripped: "\\?\C:\Data" becomes "C:\Data".
  if (buffer.starts_with(L"\\\\?\\")) buffer.erase(0, 4);
  return WideToUtf8(buffer);
}

}  // namespace tavrix::platform
