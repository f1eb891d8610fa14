// Frames on the service socket: the body's length as 4 little-endian bytes,
// then the body. Both ends take at most kMaxBodySize bytes of body; the
// reader knows a frame is too large from its header alone and never asks for
// such a body. No I/O here: the host reads with blocking calls, the service
// as bytes arrive on its event loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrix/protocol.h"

namespace tavrix::protocol {

inline constexpr std::size_t kFrameHeaderSize = 4;

// Whether a body of `size` bytes may be sent.
inline bool FitsInFrame(std::size_t size) { return size <= kMaxBodySize; }

// The header of a body of `size` bytes (FitsInFrame(size) must hold).
std::array<unsigned char, kFrameHeaderSize> FrameHeader(std::size_t size);
// Header and body in one buffer.
std::string EncodeFrame(std::string_view body);

// Collects one frame from the bytes handed to it.
class FrameReader {
 public:
  // How many bytes to read next: the rest of the header, then the rest of
  // the body; 0 once the frame is complete or too large.
  std::size_t Missing() const;
  // Takes bytes read from the socket, at most Missing() of them.
  void Append(const char* data, std::size_t size);

  bool HasHeader() const { return input_.size() >= kFrameHeaderSize; }
  // The header announces a body larger than kMaxBodySize.
  bool TooLarge() const { return HasHeader() && BodySize() > kMaxBodySize; }
  bool Complete() const { return HasHeader() && !TooLarge() && Missing() == 0; }
  // The body, once Complete().
  std::string_view Body() const { return std::string_view(input_).substr(kFrameHeaderSize); }
  // Forgets the frame (and frees its buffer).
  void Clear();

 private:
  std::uint32_t BodySize() const;

  std::string input_;  // the header, then the body as it arrives
};

}  // namespace tavrix::protocol
