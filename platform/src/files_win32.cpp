// Files on Windows: CreateFileW with the runtime files' descriptor in service
// mode, handed to the C runtime as descriptors so the shared callers stay the same.
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <memory>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/security.h"
#include "platform/text.h"

namespace tavrix::platform {
namespace {

// Set by SetProtectedFileDescriptor. While true, CreateProtectedFile gives new files the
// kProtectedFileSddl security descriptor. It is atomic so it can be set and read on different
// threads.
std::atomic<bool> g_protectedDescriptor{false};

Status LastErrorFailure() { return Status::Fail(WindowsErrorText(::GetLastError())); }

// Hands the handle to the C runtime. On success the descriptor owns it, and closing the descriptor
// closes the handle. On failure the handle is closed here and the error is reported as too many
// open files.
Result<UniqueFd> ToDescriptor(HANDLE h, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return Status::Fail(WindowsErrorText(ERROR_TOO_MANY_OPEN_FILES));
  }
  return UniqueFd(fd);
}

}  // namespace

SecurityDescriptor::SecurityDescriptor(const wchar_t* sddl) {
  // attributes_ is filled in only when the SDDL converts; otherwise descriptor_ stays null.
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor_,
                                                             nullptr)) {
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  } else {
    descriptor_ = nullptr;
  }
}

SecurityDescriptor::~SecurityDescriptor() {
  // Frees the descriptor that the SDDL conversion allocated.
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

void SetProtectedFileDescriptor(bool on) { g_protectedDescriptor.store(on); }

Status WriteAll(int fd, const void* data, std::size_t size) {
  // Maps the C runtime descriptor back to its Windows handle.
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return Status::Fail(WindowsErrorText(ERROR_INVALID_HANDLE));
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // A size_t count can exceed what a DWORD holds, so writes go in chunks of at most 0x40000000
    // bytes. For example, 3 GiB takes at least three WriteFile calls, and more when one writes
    // less.
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(h, p, chunk, &written, nullptr)) return LastErrorFailure();
    // A write of zero bytes would loop forever, so it fails instead.
    if (written == 0) return Status::Fail("Short file write.");
    p += written;
    size -= written;
  }
  return Status::Ok();
}

long long ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  // The 64-bit offset is split into halves: offset 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // One call reads at most 0x40000000 bytes; callers loop for more.
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(h, data, want, &got, &at)) {
    // Reading at or past the end gives ERROR_HANDLE_EOF, which maps to 0 as pread's end does.
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

Result<UniqueFd> CreateProtectedFile(const std::string& path) {
  std::unique_ptr<SecurityDescriptor> descriptor;
  if (g_protectedDescriptor.load())
    descriptor = std::make_unique<SecurityDescriptor>(kProtectedFileSddl);
  // Share mode 0 keeps other opens out while the file is written. CREATE_ALWAYS truncates an
  // existing file. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target.
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0,
                                 descriptor ? descriptor->get() : nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorFailure();
  return ToDescriptor(h, _O_WRONLY);
}

Result<UniqueFd> OpenAppendFile(const std::string& path) {
  // With FILE_APPEND_DATA access, each write lands at the current end of file. Read and write
  // sharing lets other writers append at the same time.
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorFailure();
  return ToDescriptor(h, _O_WRONLY | _O_APPEND);
}

Status AppendLine(const std::string& path, std::string_view line) {
  auto fd = OpenAppendFile(path);
  if (!fd.ok()) return Status::Fail(fd.error());
  return WriteAll(fd.value().get(), line);
}

Status RenameReplacing(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return LastErrorFailure();
  }
  return Status::Ok();
}

Status ReplaceFileAtomically(const std::string& path, std::string_view content, mode_t) {
  // The name comes from the process id and the tick count. CREATE_NEW below fails rather than
  // reuse a file that is already there.
  const std::string temp = path + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
                           std::to_string(::GetTickCount64());
  const HANDLE h = ::CreateFileW(Utf8ToWide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorFailure();
  auto fd = ToDescriptor(h, _O_WRONLY);
  if (!fd.ok()) return Status::Fail(fd.error());
  Status written = WriteAll(fd.value().get(), content);
  // h is still open here because the descriptor owns it until the reset below.
  if (written.ok() && !::FlushFileBuffers(h)) written = LastErrorFailure();
  // The temporary file was opened without sharing, so it is closed before it is moved.
  fd.value().reset();
  if (written.ok() && !::MoveFileExW(Utf8ToWide(temp).c_str(), Utf8ToWide(path).c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = LastErrorFailure();
  }
  // Any failure removes the temporary file and leaves the target untouched.
  if (!written.ok()) ::DeleteFileW(Utf8ToWide(temp).c_str());
  return written;
}

}  // namespace tavrix::platform
