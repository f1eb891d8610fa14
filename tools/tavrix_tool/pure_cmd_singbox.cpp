// tavrix_tool singbox FILE: the sing-box document the client would send for a
// subscription body (FILE, or "-" for standard input), as one line of compact
// JSON. Prints nothing and exits 1 when the body gives no document; 2 when the
// command line is wrong or FILE cannot be read.

#include <cstdio>
#include <string>
#include <vector>

#include "connection/singbox_config_builder.h"
#include "pure_command.h"

namespace {

int RunSingBox(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tavrix_tool singbox FILE  (\"-\" reads standard input)\n");
    return 2;
  }
  const auto input = tavrix::tool::InputText::Open("singbox", args.front());
  if (!input) return 2;
  const tavrix::client::SingBoxConfigBuilder builder(
      tavrix::client::ConnectivityCheckHosts::fromSettings());
  std::string document = builder.build(input->view());
  if (document.empty()) return 1;
  document.push_back('\n');
  if (std::fwrite(document.data(), 1, document.size(), stdout) != document.size() ||
      std::fflush(stdout) != 0) {
    std::perror("tavrix_tool singbox: write");
    return 2;
  }
  return 0;
}

}  // namespace

TAVRIX_TOOL_PURE_COMMAND("singbox", "singbox FILE", RunSingBox);
