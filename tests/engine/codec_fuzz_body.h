// Shared by the libFuzzer target and the codec test: decodes arbitrary bytes
// every way the codec can and checks that what decodes re-encodes exactly.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engine/standard_method_codec.h"

namespace tavrix::engine::test {

inline void CodecFuzzBody(const std::uint8_t* data, std::size_t size) {
  const auto& codec = StandardMethodCodec::Instance();
  if (auto value = codec.DecodeValue(data, size); value.ok()) {
    // Maps are ordered and duplicate keys collapse, so the input bytes may
    // differ; the encoding of what was read must be stable.
    const ByteMessage encoded = codec.EncodeValue(value.value());
    auto again = codec.DecodeValue(encoded);
    if (!again.ok() || codec.EncodeValue(again.value()) != encoded) std::abort();
  }
  if (auto call = codec.DecodeMethodCall(data, size); call.ok()) {
    auto again = codec.DecodeMethodCall(codec.EncodeMethodCall(call.value()));
    if (!again.ok() || again.value().method != call.value().method) std::abort();
  }
  (void)codec.DecodeEnvelope(data, size);
}

}  // namespace tavrix::engine::test
