// tavrix_tool label FILE: the protocol label of a sing-box document (FILE, or
// "-" for standard input), as the client reports it.
#include <cstdio>

#include "command.h"
#include "connection/singbox_config_builder.h"
#include "input.h"

namespace tavrix::tool {
namespace {

int RunLabel(const QStringList& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tavrix_tool label FILE\n");
    return 2;
  }
  const auto document = ReadInput(args.front());
  if (!document) return 2;
  std::printf("%s\n", client::SingBoxConfigBuilder::protocolLabel(*document).c_str());
  return 0;
}

}  // namespace
}  // namespace tavrix::tool

TAVRIX_TOOL_COMMAND(label, "label FILE", tavrix::tool::RunLabel);
