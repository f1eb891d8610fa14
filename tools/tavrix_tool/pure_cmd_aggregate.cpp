// tavrix_tool aggregate FILE...: the lines of the files (standard input for
// "-") read as routing-table lines and collapsed, one CIDR per line, IPv4
// first: the list the client would route.

#include <cstdio>
#include <string>
#include <vector>

#include "pure_command.h"
#include "routing/cidr.h"

namespace {

int RunAggregate(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: tavrix_tool aggregate FILE...  (\"-\" reads standard input)\n");
    return 2;
  }
  tavrix::client::CidrAggregator aggregator;
  for (const std::string& path : args) {
    const std::optional<tavrix::tool::InputText> input =
        tavrix::tool::InputText::Open("aggregate", path);
    if (!input) return 1;
    const std::string_view text = input->view();
    aggregator.reserve(text.size() / 12);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
      if (auto block = tavrix::client::parseTableLine(text.substr(start, i - start))) {
        aggregator.add(*block);
      }
      start = i + 1;
    }
  }
  const std::string out = std::move(aggregator).finishLines();
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::perror("tavrix_tool aggregate: write");
    return 1;
  }
  return 0;
}

}  // namespace

TAVRIX_TOOL_PURE_COMMAND("aggregate", "aggregate FILE...", RunAggregate);
