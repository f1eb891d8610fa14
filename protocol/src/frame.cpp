/*
 * Turns a body into one length-prefixed frame, and collects one frame from bytes that arrive in
 * pieces without ever holding more than its header announces.
 */
#include "tavrix/frame.h"

#include <algorithm>

namespace tavrix::protocol {

std::array<unsigned char, kFrameHeaderSize> FrameHeader(std::size_t size) {
  return EncodeLength(static_cast<std::uint32_t>(size));
}

std::string EncodeFrame(std::string_view body) {
  const auto header = FrameHeader(body.size());
  std::string frame(header.begin(), header.end());
  frame.append(body);
  return frame;
}

std::uint32_t FrameReader::BodySize() const {
  std::array<unsigned char, kFrameHeaderSize> header{};
  std::copy_n(input_.begin(), kFrameHeaderSize, header.begin());
  return DecodeLength(header);
}

std::size_t FrameReader::Missing() const {
  if (!HasHeader()) return kFrameHeaderSize - input_.size();
  if (TooLarge()) return 0;
  // Example: a header announcing 10 bytes with 6 body bytes held gives 4 + 10 - 10 = 4 still
  // missing.
  return kFrameHeaderSize + std::size_t{BodySize()} - input_.size();
}

void FrameReader::Append(const char* data, std::size_t size) {
  // Bytes past Missing() are not taken, so a chunk that crosses the end of the header stops there;
  // the caller hands the rest in a second call.
  input_.append(data, std::min(size, Missing()));
}

void FrameReader::Clear() {
  input_.clear();
  input_.shrink_to_fit();
}

}  // namespace tavrix::protocol
