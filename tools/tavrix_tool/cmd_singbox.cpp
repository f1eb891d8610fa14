// tavrix_tool singbox FILE: the sing-box document the client would send for a
// subscription body (FILE, or "-" for standard input), as one line of compact
// JSON. Prints nothing and exits 1 when the body gives no document.
#include <cstdio>

#include "command.h"
#include "connection/singbox_config_builder.h"
#include "input.h"

namespace tavrix::tool {
namespace {

int RunSingBox(const QStringList& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tavrix_tool singbox FILE\n");
    return 2;
  }
  const auto body = ReadInput(args.front());
  if (!body) return 2;
  const client::SingBoxConfigBuilder builder(client::ConnectivityCheckHosts::fromSettings());
  const std::string document = builder.build(*body);
  if (document.empty()) return 1;
  std::fwrite(document.data(), 1, document.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace
}  // namespace tavrix::tool

TAVRIX_TOOL_COMMAND(singbox, "singbox FILE", tavrix::tool::RunSingBox);
