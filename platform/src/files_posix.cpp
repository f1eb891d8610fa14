/*
 * Implements the shared file primitives on POSIX descriptors, reporting each failure as the errno
 * text from WindowsErrorText. WriteAll is the one write loop; AppendLine and ReplaceFileAtomically
 * both go through it. The create and append opens use O_NOFOLLOW and close-on-exec.
 * ReplaceFileAtomically writes a sibling temporary file, flushes it and renames it over the
 * target, so readers see either the whole old file or the whole new one.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/files.h"

namespace tavrix::platform {
namespace {

Status ErrnoFailure(int err) { return Status::Fail(WindowsErrorText(static_cast<unsigned>(err))); }

}  // namespace

Status WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  // It starts by assuming a socket, so send with MSG_NOSIGNAL turns a vanished peer into EPIPE
  // instead of SIGPIPE. The first ENOTSOCK switches to write for files and pipes for the rest of
  // the loop.
  bool socket = true;
  while (size > 0) {
    ssize_t n = socket ? ::send(fd, p, size, MSG_NOSIGNAL) : ::write(fd, p, size);
    if (n < 0) {
      // An interrupted call retries the same bytes.
      if (errno == EINTR) continue;
      if (errno == ENOTSOCK && socket) {
        socket = false;
        continue;
      }
      return ErrnoFailure(errno);
    }
    // A partial write moves ahead: 10 bytes with 4 written leaves 6 for the next round.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

long long ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}

Result<UniqueFd> CreateProtectedFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the path is a symbolic link.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return ErrnoFailure(errno);
  // An existing file keeps its mode through O_TRUNC.
  if (::fchmod(fd.get(), 0600) != 0) return ErrnoFailure(errno);
  return fd;
}

Result<UniqueFd> OpenAppendFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return ErrnoFailure(errno);
  return fd;
}

Status AppendLine(const std::string& path, std::string_view line) {
  auto fd = OpenAppendFile(path);
  if (!fd.ok()) return Status::Fail(fd.error());
  return WriteAll(fd.value().get(), line);
}

Status RenameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return ErrnoFailure(errno);
  return Status::Ok();
}

Status ReplaceFileAtomically(const std::string& path, std::string_view content, mode_t mode) {
  std::string temp = path + ".tmp-XXXXXX";
  // mkostemp fills in the six X's in place, which is why it gets the string's own buffer.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // created 0600
  if (!fd.valid()) return ErrnoFailure(errno);
  Status written = WriteAll(fd.get(), content);
  // mkostemp already made the file 0600, so fchmod runs only for any other mode.
  if (written.ok() && mode != 0600 && ::fchmod(fd.get(), mode) != 0) written = ErrnoFailure(errno);
  // Flushing before the rename means the name never points at content that is not yet on disk.
  if (written.ok() && ::fsync(fd.get()) != 0) written = ErrnoFailure(errno);
  fd.reset();
  if (written.ok() && ::rename(temp.c_str(), path.c_str()) != 0) written = ErrnoFailure(errno);
  // After any failure the temporary file is removed and the target path is left as it was.
  if (!written.ok()) ::unlink(temp.c_str());
  return written;
}

}  // namespace tavrix::platform
