/*
 * Holds the table of pure commands, which the registration macro fills during static
 * initialisation and which is searched by exact name, and implements InputText. Open maps a
 * non-empty regular file read-only and otherwise reads in 64 KiB chunks, which covers standard
 * input, pipes, empty files and a failed map. view returns whichever buffer holds the text, and
 * the destructor unmaps.
 */
#include "pure_command.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tavrix::tool {
namespace {

// A function-local static exists before its first use, so registrations from any source file work
// whatever their initialisation order.
std::vector<PureCommand>& Table() {
  static std::vector<PureCommand> table;
  return table;
}

}  // namespace

bool RegisterPureCommand(const PureCommand& command) {
  Table().push_back(command);
  return true;
}

const std::vector<PureCommand>& PureCommands() { return Table(); }

const PureCommand* FindPureCommand(const std::string& name) {
  for (const PureCommand& command : Table()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

std::optional<InputText> InputText::Open(const char* command, const std::string& path) {
  InputText input;
  const bool stdinput = path == "-";
  const int fd = stdinput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  struct stat info {};
  if (error == 0 && !stdinput && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size > 0) {
    // Mapped with every page at once: faulting pages in one by one costs more
    // than the work done on a routing table afterwards.
    const auto size = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map != MAP_FAILED) {
      input.mapped_ = static_cast<const char*>(map);
      input.size_ = size;
    }
  }
  // Runs only when nothing was mapped; a read interrupted by a signal (EINTR) is retried, and any
  // other error ends the loop with error set.
  while (error == 0 && input.mapped_ == nullptr) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      input.read_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  // Standard input was never opened here, so it stays open.
  if (fd >= 0 && !stdinput) ::close(fd);
  if (error != 0) {
    std::fprintf(stderr, "tavrix_tool %s: cannot read %s: %s\n", command, path.c_str(),
                 std::strerror(error));
    return std::nullopt;
  }
  return input;
}

// The moved-from object is left with a null mapping, so only one destructor unmaps it.
InputText::InputText(InputText&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      read_(std::move(other.read_)) {}

InputText::~InputText() {
  if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), size_);
}

}  // namespace tavrix::tool
