// tavrix_tool: runs the commands over the pure routing code itself and hands
// every other command line to tavrix_tool_qt beside it. Loading Qt costs more
// than a whole table aggregation, so the front links none.

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pure_command.h"

namespace {

std::string QtProgramPath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "tavrix_tool_qt";
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "tavrix_tool_qt";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (const auto* command = tavrix::tool::FindPureCommand(argv[1])) {
      return command->run(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  const std::string qt = QtProgramPath();
  std::vector<char*> args(argv, argv + argc + 1);
  args[0] = const_cast<char*>(qt.c_str());
  ::execv(qt.c_str(), args.data());
  std::fprintf(stderr, "tavrix_tool: cannot start %s: %s\n", qt.c_str(), std::strerror(errno));
  return 127;
}
