// Arbitrary bytes as a routing table: normalise must never crash, and its
// result must cover exactly the table's addresses in the fewest blocks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cidr_oracle.h"
#include "routing/cidr.h"
#include "routing/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto out = tavrix::client::normaliseText(text);
  const std::string problem =
      tavrix::client::test::CoverProblem(tavrix::client::text::splitLines(text), out);
  if (!problem.empty() || tavrix::client::aggregate(out) != out) {
    std::fprintf(stderr, "normalise: %s\n", problem.empty() ? "not idempotent" : problem.c_str());
    std::abort();
  }
  return 0;
}
