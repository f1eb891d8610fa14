// tavrix_tool label FILE: the protocol label of a sing-box document (FILE, or
// "-" for standard input), as the client reports it.

#include <cstdio>
#include <string>
#include <vector>

#include "connection/singbox_config_builder.h"
#include "pure_command.h"

namespace {

int RunLabel(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tavrix_tool label FILE  (\"-\" reads standard input)\n");
    return 2;
  }
  const auto input = tavrix::tool::InputText::Open("label", args.front());
  if (!input) return 2;
  std::printf("%s\n", tavrix::client::SingBoxConfigBuilder::protocolLabel(input->view()).c_str());
  return 0;
}

}  // namespace

TAVRIX_TOOL_PURE_COMMAND("label", "label FILE", RunLabel);
