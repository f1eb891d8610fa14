// An independent check of table aggregation for the tests and the fuzz
// target: the input's addresses as merged intervals must equal the output's,
// and the output must be sorted, disjoint and free of mergeable neighbours.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "routing/cidr.h"

namespace tavrix::client::test {

struct Interval {
  int length;
  Uint128 first;
  Uint128 last;
  auto operator<=>(const Interval&) const = default;
};

inline std::vector<Interval> MergedIntervals(const std::vector<CidrBlock>& blocks) {
  std::vector<Interval> all;
  for (const CidrBlock& b : blocks) all.push_back({b.length, b.network().value, b.lastValue()});
  std::sort(all.begin(), all.end());
  std::vector<Interval> merged;
  for (const Interval& i : all) {
    if (!merged.empty() && merged.back().length == i.length &&
        (merged.back().last == ~Uint128{0} || i.first <= merged.back().last + 1)) {
      merged.back().last = std::max(merged.back().last, i.last);
    } else {
      merged.push_back(i);
    }
  }
  return merged;
}

// "" when `out` is the exact, minimal aggregation of the table `lines`.
template <typename Lines>
std::string CoverProblem(const Lines& lines, const std::vector<std::string>& out) {
  std::vector<CidrBlock> in;
  for (const auto& line : lines) {
    if (auto b = parseTableLine(line)) in.push_back(*b);
  }
  std::vector<CidrBlock> result;
  for (const std::string& text : out) {
    const auto b = parseCidr(text);
    if (!b) return "output entry is not a CIDR: " + text;
    if (!(b->network() == *b)) return "host bits set in " + text;
    if (!result.empty()) {
      const CidrBlock& prev = result.back();
      const bool ordered =
          prev.length < b->length || (prev.length == b->length && prev.lastValue() < b->value);
      if (!ordered) return "not sorted or overlapping at " + text;
      const CidrBlock parent{prev.value, static_cast<std::uint8_t>(prev.prefix - 1), prev.length};
      if (prev.prefix == b->prefix && prev.prefix > 0 && parent.network() == parent &&
          parent.covers(*b)) {
        return "mergeable neighbours at " + text;
      }
    }
    result.push_back(*b);
  }
  if (MergedIntervals(in) != MergedIntervals(result)) return "addresses differ";
  return "";
}

}  // namespace tavrix::client::test
