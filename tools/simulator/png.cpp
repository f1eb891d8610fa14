/*
 * Builds a complete PNG file in memory from horizontal colour stripes. stripedPng lays out raw
 * scanlines, each a filter byte followed by RGB triples. zlibStored wraps them in a zlib stream of
 * uncompressed deflate blocks. Each chunk (signature first, then IHDR, IDAT and IEND) gets its
 * length and checksum from putBe32 and crc32. Nothing is compressed, so the output grows with
 * width times height.
 */
#include "png.h"

#include <array>
#include <stdexcept>

namespace tavrix::sim {
namespace {

uint32_t crc32(const std::string& bytes, size_t from) {
  // The table is built once, on the first call, through the function-local static; each entry is
  // the checksum of one byte value after eight shift steps.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  // Only bytes from 'from' to the end are summed, so chunk can cover type and data while skipping
  // the length written before them.
  for (size_t i = from; i < bytes.size(); ++i)
    c = table[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void putBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  putBe32(out, static_cast<uint32_t>(data.size()));
  // start is taken after the length is written because the PNG chunk checksum covers the type and
  // data only.
  const size_t start = out.size();
  out += type;
  out += data;
  putBe32(out, crc32(out, start));
}

// zlib stream of "stored" (uncompressed) deflate blocks: the logos are tiny,
// and this needs no compression library.
std::string zlibStored(const std::string& raw) {
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    // A stored block holds at most 65535 bytes, the largest 16-bit length; 70000 raw bytes become
    // a 65535-byte block then a final 4465-byte block. Being a do-while, an empty input still
    // yields one empty final block.
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    // Each stored block's length is followed by its ones' complement, low byte first.
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  // The Adler-32 sum of the uncompressed bytes ends the zlib stream, written big-endian after the
  // blocks.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  putBe32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::string stripedPng(int width, int height, const std::vector<Rgb>& stripes) {
  if (width <= 0 || height <= 0 || stripes.empty()) throw std::invalid_argument("empty image");
  std::string raw;
  for (int y = 0; y < height; ++y) {
    // Rows map to stripes proportionally: height 6 with 3 stripes gives rows 0-1 stripe 0, rows
    // 2-3 stripe 1 and rows 4-5 stripe 2. With more stripes than rows, some stripes never appear.
    const Rgb c = stripes[static_cast<size_t>(y) * stripes.size() / static_cast<size_t>(height)];
    raw += '\0';  // filter type "none"
    for (int x = 0; x < width; ++x)
      raw += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  }
  std::string header;
  putBe32(header, static_cast<uint32_t>(width));
  putBe32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", "");
  return png;
}

}  // namespace tavrix::sim
