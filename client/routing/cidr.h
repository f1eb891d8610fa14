// Address tables: reading CIDR lines and collapsing them into the fewest
// blocks that cover exactly the same addresses. Pure functions over values,
// called by smart routing, the tool, the fuzz target and the benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::client {

using Uint128 = unsigned __int128;

// One address block. `value` is the address as an unsigned big-endian
// number; `length` is the address size in bytes (4 for IPv4, 16 for IPv6).
struct CidrBlock {
  Uint128 value = 0;
  std::uint8_t prefix = 0;
  std::uint8_t length = 4;

  bool isIpv4() const { return length == 4; }
  // The block's first address (host bits cleared).
  CidrBlock network() const;
  // The block's last address as a number.
  Uint128 lastValue() const;
  // Both blocks have the same family and `this` holds every address of `other`.
  bool covers(const CidrBlock& other) const;

  friend bool operator==(const CidrBlock&, const CidrBlock&) = default;
};

// "address/prefix" with a decimal prefix within the family's range; host bits
// may be set. Nothing else is accepted: no white space, no comment.
std::optional<CidrBlock> parseCidr(std::string_view text);
// A bare IPv4 (dotted decimal, four parts) or IPv6 address as a host block.
std::optional<CidrBlock> parseAddress(std::string_view text);
// One table line: everything from the first "#" dropped, trimmed, a bare
// address read as its host block. Nothing for empty and invalid lines.
std::optional<CidrBlock> parseTableLine(std::string_view line);

// Collects blocks and gives them back sorted (IPv4 first, then by address),
// with host bits cleared, covered blocks removed and sibling blocks merged:
// the fewest blocks for the same addresses.
class CidrAggregator {
 public:
  // Room for `count` more IPv4 blocks.
  void reserve(std::size_t count);
  void add(const CidrBlock& block);
  std::vector<CidrBlock> finish() &&;
  // The same blocks as text, each followed by a line feed.
  std::string finishLines() &&;

 private:
  void collapse();

  // IPv4 blocks packed as address << 8 | prefix: sorting these is the bulk
  // of the work for real tables, and they take a quarter of the memory.
  std::vector<std::uint64_t> ipv4_;
  std::vector<CidrBlock> ipv6_;
};

std::vector<CidrBlock> aggregateBlocks(const std::vector<CidrBlock>& blocks);

// Dotted decimal for IPv4, the standard compressed form for IPv6, "/" prefix.
std::string formatCidr(const CidrBlock& block);
void appendCidr(std::string& out, const CidrBlock& block);

// Table lines to aggregated CIDR texts; invalid and empty lines are skipped.
std::vector<std::string> normalise(std::span<const std::string> lines);
std::vector<std::string> normalise(std::span<const std::string_view> lines);
// The lines of a whole table text (line feed, carriage return or both).
std::vector<std::string> normaliseText(std::string_view text);
// CIDR texts to their aggregated form; entries that are not CIDR texts are
// skipped (they never come from `normalise`).
std::vector<std::string> aggregate(std::span<const std::string> cidrs);

}  // namespace tavrix::client
