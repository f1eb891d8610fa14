/*
 * Checks the table normalisation and aggregation of routing/cidr.h against fixed expectations and
 * against the interval oracle. The table cases drive normalise line by line: comments, blanks and
 * invalid entries vanish, bare addresses get a full-length prefix, host bits are cleared, covered
 * blocks and duplicates fold away, sibling halves merge, and IPv4 is listed before IPv6 in address
 * order. Further tests cover normaliseText's line endings, aggregate's narrower input, random
 * tables judged by CoverProblem, and real tables when their data is present.
 */
#include "routing/cidr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cidr_oracle.h"

namespace tavrix::client {
namespace {

using Lines = std::vector<std::string>;

// name becomes the test's suffix through the lambda at the end of the instantiation; expected is
// compared as a whole vector, so order matters.
struct NormaliseCase {
  const char* name;
  Lines lines;
  Lines expected;
};

class NormaliseTable : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseTable, GivesTheAggregatedBlocks) {
  EXPECT_EQ(normalise(GetParam().lines), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseTable,
    ::testing::Values(
        NormaliseCase{"comment_after_entry", {"10.0.0.0/8 # ten", "10.0.0.0/8#x"}, {"10.0.0.0/8"}},
        NormaliseCase{"comment_and_blank_lines", {"# 1.2.3.0/24", "", "   ", "#"}, {}},
        NormaliseCase{"bare_addresses",
                      {"192.168.1.7", "2001:db8::1"},
                      {"192.168.1.7/32", "2001:db8::1/128"}},
        NormaliseCase{"invalid_entries_dropped",
                      {"10.1.2.3/33", "300.1.1.1", "1.2.3.4/24/1", "1.2.3/24", "01.2.3.4",
                       "1.2.3.4/", "1.2.3.4/x", "/24", "1.2.3.4 /24", "1.2.3.4/+8", "1.2.3.4/-0",
                       "2001:db8::/129", "2001:db8::g/32", "fe80::1%eth0", "example.com"},
                      {}},
        NormaliseCase{"siblings_merge", {"10.0.0.0/25", "10.0.0.128/25"}, {"10.0.0.0/24"}},
        NormaliseCase{"covered_block_disappears", {"10.0.0.5/32", "10.0.0.0/24"}, {"10.0.0.0/24"}},
        NormaliseCase{"host_bits_cleared", {"10.0.0.1/24"}, {"10.0.0.0/24"}},
        NormaliseCase{
            "merges_cascade", {"10.0.0.192/26", "10.0.0.0/25", "10.0.0.128/26"}, {"10.0.0.0/24"}},
        NormaliseCase{"unaligned_neighbours_stay",
                      {"10.0.2.0/24", "10.0.1.0/24"},
                      {"10.0.1.0/24", "10.0.2.0/24"}},
        NormaliseCase{"duplicates", {"1.2.3.0/24", "1.2.3.0/24", "1.2.3.9/24"}, {"1.2.3.0/24"}},
        NormaliseCase{"ipv4_first_then_by_address",
                      {"2001:db8::/32", "9.0.0.0/8", "1.0.0.0/8", "::1"},
                      {"1.0.0.0/8", "9.0.0.0/8", "::1/128", "2001:db8::/32"}},
        NormaliseCase{"ipv6_siblings_and_case",
                      {"2001:DB8:0:0::/33", "2001:db8:8000::/33"},
                      {"2001:db8::/32"}},
        NormaliseCase{"halves_merge_to_everything",
                      {"0.0.0.0/1", "128.0.0.0/1", "::/1", "8000::/1"},
                      {"0.0.0.0/0", "::/0"}},
        NormaliseCase{"prefix_zero_covers_all",
                      {"10.0.0.0/8", "0.0.0.0/0", "255.255.255.255"},
                      {"0.0.0.0/0"}},
        NormaliseCase{"families_never_mix",
                      {"0.0.0.0/0", "::ffff:1.2.3.4"},
                      {"0.0.0.0/0", "::ffff:1.2.3.4/128"}},
        NormaliseCase{
            "top_of_the_range", {"255.255.255.254/32", "255.255.255.255"}, {"255.255.255.254/31"}},
        NormaliseCase{"leading_zeros_in_prefix", {"10.0.0.0/008"}, {"10.0.0.0/8"}},
        NormaliseCase{"wide_white_space",
                      {"\t1.2.3.0/24\r",
                       "\xEF\xBB\xBF"
                       "5.6.7.0/24",
                       "\xE3\x80\x80"
                       "9.9.9.9\xC2\xA0"},
                      {"1.2.3.0/24", "5.6.7.0/24", "9.9.9.9/32"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Normalise, TextSplitsAtEveryLineEnding) {
  EXPECT_EQ(normaliseText("10.0.0.0/25\r\n10.0.0.128/25\r1.1.1.1\n2.2.2.2"),
            (Lines{"1.1.1.1/32", "2.2.2.2/32", "10.0.0.0/24"}));
}

TEST(Aggregate, TakesCidrTextsOnly) {
  // Unlike normalise, aggregate drops the bare address and the entry with a leading space along
  // with bogus, keeping only the merged /25 halves.
  const Lines in = {"10.0.0.128/25", "10.0.0.0/25", "10.1.1.1", " 10.2.0.0/16", "bogus"};
  EXPECT_EQ(aggregate(in), (Lines{"10.0.0.0/24"}));
}

// Random tables over small address ranges, so that nesting, duplicates and
// merges are frequent; the result must cover exactly the input's addresses
// and be minimal.
TEST(Aggregate, MatchesTheIntervalOracleOnRandomTables) {
  // A fixed seed keeps the 400 rounds the same on every run.
  std::mt19937 random(20261215);
  for (int round = 0; round < 400; ++round) {
    Lines lines;
    const int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      if (random() % 4 == 0) {
        const unsigned prefix = 116 + random() % 13;
        lines.push_back("2001:db8::" + std::to_string(random() % 4096 % 0xfff) + "/" +
                        std::to_string(prefix));
      } else {
        const unsigned prefix = 22 + random() % 11;
        lines.push_back("10.0." + std::to_string(random() % 4) + "." +
                        std::to_string(random() % 256) + "/" + std::to_string(prefix));
      }
    }
    const Lines out = normalise(lines);
    SCOPED_TRACE(::testing::PrintToString(lines));
    EXPECT_EQ(test::CoverProblem(lines, out), "");
    // Normalising the output again must change nothing.
    EXPECT_EQ(normalise(out), out);
  }
}

// A missing or unreadable file yields an empty string, which the next test takes as the signal to
// skip.
std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(TAVRIX_CIDR_DATA_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Aggregate, RealTablesCollapseToTheirKnownSize) {
  const std::string ls = ReadData("ls.txt");
  if (ls.empty()) GTEST_SKIP() << "no address tables at " << TAVRIX_CIDR_DATA_DIR;
  Lines lines;
  // The five tables are joined into one input; only the presence of ls.txt decides the skip.
  for (const char* name : {"17mon.txt", "chnroutes2.txt", "gy4.txt", "ls.txt", "gy6.txt"}) {
    std::istringstream text(ReadData(name));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  }
  const Lines out = normalise(lines);
  // IPv4 entries are counted as those without a colon; the IPv6 part is checked only through
  // CoverProblem.
  const auto ipv4 = std::count_if(out.begin(), out.end(),
                                  [](const std::string& c) { return c.find(':') == c.npos; });
  EXPECT_EQ(ipv4, 7480);
  EXPECT_EQ(test::CoverProblem(lines, out), "");
}

}  // namespace
}  // namespace tavrix::client
