// tavrix_tool_qt: the client's own code behind a command line, for support
// staff and for tests. Each subcommand lives in a cmd_*.cpp file of its own.
// Users start the front program tavrix_tool, which runs the pure commands
// itself and hands everything else here; this program runs both kinds.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "pure_command.h"

namespace tavrix::tool {
namespace {

std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}

int Usage(FILE* out) {
  std::fprintf(out, "usage: tavrix_tool COMMAND [ARGS...]\n\ncommands:\n");
  std::vector<std::pair<std::string, std::string>> sorted;
  for (const Command& command : Table()) sorted.emplace_back(command.name, command.usage);
  for (const PureCommand& command : PureCommands())
    sorted.emplace_back(command.name, command.usage);
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [name, usage] : sorted) std::fprintf(out, "  tavrix_tool %s\n", usage.c_str());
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
  if (const PureCommand* pure = FindPureCommand(name.toStdString())) {
    std::vector<std::string> pureArgs;
    for (const QString& arg : args) pureArgs.push_back(arg.toStdString());
    return pure->run(pureArgs);
  }
  for (const Command& command : Table()) {
    if (name == QLatin1String(command.name)) return command.run(args);
  }
  std::fprintf(stderr, "tavrix_tool: unknown command \"%s\"\n", name.toLocal8Bit().constData());
  return Usage(stderr);
}
