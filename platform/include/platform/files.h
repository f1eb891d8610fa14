// File primitives shared by the service, the host and the client: nobody
// writes a loop of their own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "tavrix/status.h"

namespace tavrix::platform {

// Writes all bytes to any descriptor (file, pipe or socket), looping over
// partial writes and interruptions; a socket whose peer has gone fails with
// EPIPE's text instead of raising SIGPIPE. Failures carry the errno text.
Status WriteAll(int fd, const void* data, std::size_t size);
inline Status WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

// Reads up to `size` bytes at `offset` without moving the file position
// (pread); the count read, 0 at the end, -1 on failure.
long long ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset);

// Opens `path` for writing, created 0600 or truncated and set back to 0600,
// never through a symbolic link, close-on-exec. A mode that cannot be set
// fails the open: the file may hold secrets.
Result<UniqueFd> CreateProtectedFile(const std::string& path);
// Opens `path` for appending, created 0600 when missing, never through a
// symbolic link, close-on-exec.
Result<UniqueFd> OpenAppendFile(const std::string& path);
// Appends `line` (the caller's line end included) with one write, so lines
// of concurrent writers, threads or processes, never interleave.
Status AppendLine(const std::string& path, std::string_view line);
// Renames `from` to `to`, replacing a file already at `to` (rename(2);
// MoveFileEx on Windows, where a file another handle holds open with delete
// sharing may be renamed too).
Status RenameReplacing(const std::string& from, const std::string& to);
// Replaces `path` with `content` so that readers see the old or the new file,
// never a part: a temporary file beside it (created 0600, then given `mode`),
// written, flushed to disk and renamed over the path. A symbolic link at the
// path is replaced, never followed.
Status ReplaceFileAtomically(const std::string& path, std::string_view content, mode_t mode = 0600);

}  // namespace tavrix::platform
