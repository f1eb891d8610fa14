/*
 * Reads IPv4 and IPv6 addresses and CIDR texts into CidrBlock values, collapses a set of blocks
 * and writes them back as text. Blocks pass through CidrAggregator: add clears host bits and files
 * IPv4 blocks as packed integers and IPv6 blocks as structs. collapse sorts each family by
 * address, then prefix, and walks it once with keep, which drops covered blocks and merges sibling
 * pairs on a stack. finish or finishLines then hand the result out, IPv4 first. The normalise and
 * aggregate entry points differ only in which parser feeds the aggregator: table lines or strict
 * CIDR texts.
 */
#include "routing/cidr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "routing/text.h"

namespace tavrix::client {
namespace {

int addressBits(const CidrBlock& b) { return 8 * b.length; }

// The low bits of a block's address that its prefix leaves free.
Uint128 hostMask(int bits, int prefix) {
  const int free = bits - prefix;
  // IPv6 prefix 0 leaves 128 free bits, and shifting a 128-bit one by 128 is undefined, so the
  // all-ones mask is returned directly.
  if (free >= 128) return ~Uint128{0};
  return (Uint128{1} << free) - 1;
}

// Dotted decimal exactly as inet_pton reads it: four parts of one to three
// digits, no leading zero, each at most 255.
std::optional<std::uint32_t> parseIpv4(std::string_view s) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned part = 0;
    // At most three digits are read per part, so "1234" stops after "123" and then fails the dot
    // test below; this also keeps part far inside unsigned range.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) {
      part = part * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    // Rejects an empty part, a value above 255 and a leading zero such as "01".
    if (digits == 0 || part > 255 || (digits > 1 && s[start] == '0')) return std::nullopt;
    value = (value << 8) | part;
    if (++parts == 4) break;
    if (i >= s.size() || s[i] != '.') return std::nullopt;
    ++i;
  }
  if (i != s.size()) return std::nullopt;
  return value;
}

std::optional<Uint128> parseIpv6(std::string_view s) {
  char buffer[INET6_ADDRSTRLEN];
  // inet_pton needs a NUL-terminated string; text as long as the buffer cannot be an address, and
  // the check keeps the copy and its terminator inside the buffer.
  if (s.size() >= sizeof buffer) return std::nullopt;
  std::memcpy(buffer, s.data(), s.size());
  buffer[s.size()] = '\0';
  unsigned char bytes[16];
  if (::inet_pton(AF_INET6, buffer, bytes) != 1) return std::nullopt;
  Uint128 value = 0;
  // The 16 network-order bytes shifted in first to last give the big-endian number CidrBlock
  // holds.
  for (unsigned char byte : bytes) value = (value << 8) | byte;
  return value;
}

// A decimal prefix of one or more digits, at most `max`.
std::optional<std::uint8_t> parsePrefix(std::string_view s, int max) {
  if (s.empty()) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checking after each digit stops overflow on long digit runs; leading zeros pass, so "024"
    // reads as 24.
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

bool siblings(const CidrBlock& low, const CidrBlock& high) {
  // Prefix 0 spans the whole family and has no sibling to merge with.
  if (low.length != high.length || low.prefix != high.prefix || low.prefix == 0) return false;
  const int bits = addressBits(low);
  const Uint128 half = Uint128{1} << (bits - low.prefix);
  return (low.value & hostMask(bits, low.prefix - 1)) == 0 && high.value == low.value + half;
}

// One step of the walk over the sorted blocks. Sorted this way, a block can
// only be covered by the last kept one and can only merge with it; a merge
// may cascade down the kept blocks.
template <typename Stack>
void keep(Stack& kept, CidrBlock c) {
  if (!kept.empty() && kept.back().covers(c)) return;
  while (!kept.empty() && siblings(kept.back(), c)) {
    c = {kept.back().value, static_cast<std::uint8_t>(c.prefix - 1), c.length};
    kept.pop_back();
    // A merged block can fall inside an earlier kept one; it then adds nothing and the cascade
    // stops.
    if (!kept.empty() && kept.back().covers(c)) break;
  }
  if (!kept.empty() && kept.back().covers(c)) return;
  kept.push_back(c);
}

// The kept IPv4 blocks, packed, written over the front of the sorted input
// that the walk has already passed: there are never more kept than read.
class PackedStack {
 public:
  explicit PackedStack(std::vector<std::uint64_t>& slots) : slots_(slots) {}
  bool empty() const { return size_ == 0; }
  CidrBlock back() const { return unpack(slots_[size_ - 1]); }
  void pop_back() { --size_; }
  void push_back(const CidrBlock& b) {
    // Only IPv4 blocks, whose value fits in 32 bits, are pushed, in the same address << 8 | prefix
    // form the aggregator stores.
    slots_[size_++] = static_cast<std::uint64_t>(b.value) << 8 | b.prefix;
  }
  std::size_t size() const { return size_; }

  static CidrBlock unpack(std::uint64_t packed) {
    // length is fixed at 4 because only IPv4 blocks are ever packed.
    return {packed >> 8, static_cast<std::uint8_t>(packed & 0xFF), 4};
  }

 private:
  std::vector<std::uint64_t>& slots_;
  std::size_t size_ = 0;
};

void appendDecimal(std::string& out, unsigned value) {
  // Three places hold every value passed here: octets up to 255 and prefixes up to 128.
  char digits[3];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

template <typename Lines>
std::vector<std::string> normaliseLines(const Lines& lines) {
  CidrAggregator aggregator;
  // Reserves IPv4 room for every line, an upper bound since each line yields at most one block.
  aggregator.reserve(lines.size());
  for (const auto& line : lines) {
    if (auto block = parseTableLine(line)) aggregator.add(*block);
  }
  std::vector<std::string> out;
  for (const CidrBlock& block : std::move(aggregator).finish()) {
    out.push_back(formatCidr(block));
  }
  return out;
}

}  // namespace

CidrBlock CidrBlock::network() const {
  return {value & ~hostMask(addressBits(*this), prefix), prefix, length};
}

Uint128 CidrBlock::lastValue() const { return value | hostMask(addressBits(*this), prefix); }

bool CidrBlock::covers(const CidrBlock& other) const {
  if (length != other.length || prefix > other.prefix) return false;
  const Uint128 mask = ~hostMask(addressBits(*this), prefix);
  return (value & mask) == (other.value & mask);
}

std::optional<CidrBlock> parseAddress(std::string_view text) {
  // A colon alone decides the family: text with one never falls back to IPv4, and text without one
  // is never tried as IPv6.
  if (text.find(':') != std::string_view::npos) {
    if (auto v6 = parseIpv6(text)) return CidrBlock{*v6, 128, 16};
    return std::nullopt;
  }
  if (auto v4 = parseIpv4(text)) return CidrBlock{*v4, 32, 4};
  return std::nullopt;
}

std::optional<CidrBlock> parseCidr(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view prefixText = text.substr(slash + 1);
  if (prefixText.find('/') != std::string_view::npos) return std::nullopt;
  std::optional<CidrBlock> block = parseAddress(text.substr(0, slash));
  if (!block) return std::nullopt;
  // The prefix limit follows the family just parsed: 32 for IPv4, 128 for IPv6.
  const std::optional<std::uint8_t> prefix = parsePrefix(prefixText, addressBits(*block));
  if (!prefix) return std::nullopt;
  block->prefix = *prefix;
  return block;
}

std::optional<CidrBlock> parseTableLine(std::string_view line) {
  // With no "#", find gives npos and substr keeps the whole line.
  line = text::trim(line.substr(0, line.find('#')));
  if (line.empty()) return std::nullopt;
  if (line.find('/') == std::string_view::npos) return parseAddress(line);
  return parseCidr(line);
}

// Only IPv4 storage is reserved; IPv6 blocks grow their vector as they come.
void CidrAggregator::reserve(std::size_t count) { ipv4_.reserve(ipv4_.size() + count); }

void CidrAggregator::add(const CidrBlock& block) {
  const CidrBlock n = block.network();
  if (n.isIpv4()) {
    ipv4_.push_back(static_cast<std::uint64_t>(n.value) << 8 | n.prefix);
  } else {
    ipv6_.push_back(n);
  }
}

void CidrAggregator::collapse() {
  // With the address in the high bits and the prefix in the low byte, sorting the integers orders
  // by address, then by prefix, so a covering block comes before what it covers.
  std::sort(ipv4_.begin(), ipv4_.end());
  PackedStack kept4(ipv4_);
  // Each entry is unpacked before keep may push, and pushes never pass the read index, so
  // rewriting ipv4_ in place loses nothing unread.
  for (std::size_t i = 0; i < ipv4_.size(); ++i) keep(kept4, PackedStack::unpack(ipv4_[i]));
  ipv4_.resize(kept4.size());

  // The same address-then-prefix order as the packed IPv4 sort, which keep depends on.
  std::sort(ipv6_.begin(), ipv6_.end(), [](const CidrBlock& a, const CidrBlock& b) {
    return a.value != b.value ? a.value < b.value : a.prefix < b.prefix;
  });
  std::vector<CidrBlock> kept6;
  for (const CidrBlock& block : ipv6_) keep(kept6, block);
  ipv6_ = std::move(kept6);
}

// Rvalue-qualified because collapse rewrites the stored blocks in place.
std::vector<CidrBlock> CidrAggregator::finish() && {
  collapse();
  std::vector<CidrBlock> out;
  out.reserve(ipv4_.size() + ipv6_.size());
  for (std::uint64_t packed : ipv4_) out.push_back(PackedStack::unpack(packed));
  out.insert(out.end(), ipv6_.begin(), ipv6_.end());
  return out;
}

std::string CidrAggregator::finishLines() && {
  collapse();
  std::string out;
  out.reserve(ipv4_.size() * 19 + ipv6_.size() * 44);
  for (std::uint64_t packed : ipv4_) {
    appendCidr(out, PackedStack::unpack(packed));
    out.push_back('\n');
  }
  for (const CidrBlock& block : ipv6_) {
    appendCidr(out, block);
    out.push_back('\n');
  }
  return out;
}

std::vector<CidrBlock> aggregateBlocks(const std::vector<CidrBlock>& blocks) {
  CidrAggregator aggregator;
  aggregator.reserve(blocks.size());
  for (const CidrBlock& block : blocks) aggregator.add(block);
  return std::move(aggregator).finish();
}

void appendCidr(std::string& out, const CidrBlock& block) {
  if (block.isIpv4()) {
    const auto v = static_cast<std::uint32_t>(block.value);
    for (int shift = 24; shift >= 0; shift -= 8) {
      appendDecimal(out, (v >> shift) & 0xFF);
      // After the fourth octet a slash follows instead of a dot, ready for the prefix.
      out.push_back(shift == 0 ? '/' : '.');
    }
  } else {
    unsigned char bytes[16];
    Uint128 v = block.value;
    // Unpacks the number back into 16 network-order bytes, the last byte from the lowest bits.
    for (int i = 15; i >= 0; --i, v >>= 8) bytes[i] = static_cast<unsigned char>(v & 0xFF);
    char buffer[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, bytes, buffer, sizeof buffer);
    out.append(buffer);
    out.push_back('/');
  }
  appendDecimal(out, block.prefix);
}

std::string formatCidr(const CidrBlock& block) {
  std::string out;
  appendCidr(out, block);
  return out;
}

std::vector<std::string> normalise(std::span<const std::string> lines) {
  return normaliseLines(lines);
}

std::vector<std::string> normalise(std::span<const std::string_view> lines) {
  return normaliseLines(lines);
}

std::vector<std::string> normaliseText(std::string_view text) {
  return normaliseLines(text::splitLines(text));
}

std::vector<std::string> aggregate(std::span<const std::string> cidrs) {
  CidrAggregator aggregator;
  aggregator.reserve(cidrs.size());
  for (const std::string& cidr : cidrs) {
    // Only strict CIDR texts count here; bare addresses and "#" comments, which parseTableLine
    // would accept, are dropped.
    if (auto block = parseCidr(cidr)) aggregator.add(*block);
  }
  std::vector<std::string> out;
  for (const CidrBlock& block : std::move(aggregator).finish()) {
    out.push_back(formatCidr(block));
  }
  return out;
}

}  // namespace tavrix::client
