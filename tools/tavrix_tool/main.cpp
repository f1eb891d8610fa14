// tavrix_tool: the client's own code behind a command line, for support staff
// and for tests. Each subcommand lives in a cmd_*.cpp file of its own.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command.h"

namespace tavrix::tool {
namespace {

std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}

int Usage(FILE* out) {
  std::fprintf(out, "usage: tavrix_tool COMMAND [ARGS...]\n\ncommands:\n");
  std::vector<Command> sorted = Table();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const Command& command : sorted) std::fprintf(out, "  tavrix_tool %s\n", command.usage);
  return out == stdout ? 0 : 2;
}

}  // namespace

bool RegisterCommand(const Command& command) {
  Table().push_back(command);
  return true;
}

}  // namespace tavrix::tool

int main(int argc, char** argv) {
  using namespace tavrix::tool;
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  if (args.isEmpty()) return Usage(stderr);
  const QString name = args.takeFirst();
  if (name == "--help" || name == "-h" || name == "help") return Usage(stdout);
  for (const Command& command : Table()) {
    if (name == QLatin1String(command.name)) return command.run(args);
  }
  std::fprintf(stderr, "tavrix_tool: unknown command \"%s\"\n", name.toLocal8Bit().constData());
  return Usage(stderr);
}
