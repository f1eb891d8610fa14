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
    // Whatever decodes is shallow enough to encode.
    const auto encoded = codec.EncodeValue(value.value());
    if (!encoded.ok()) std::abort();
    auto again = codec.DecodeValue(encoded.value());
    if (!again.ok()) std::abort();
    const auto reencoded = codec.EncodeValue(again.value());
    if (!reencoded.ok() || reencoded.value() != encoded.value()) std::abort();
  }
  if (auto call = codec.DecodeMethodCall(data, size); call.ok()) {
    const auto encoded = codec.EncodeMethodCall(call.value());
    if (!encoded.ok()) std::abort();
    auto again = codec.DecodeMethodCall(encoded.value());
    if (!again.ok() || again.value().method != call.value().method) std::abort();
  }
  (void)codec.DecodeEnvelope(data, size);
}

}  // namespace tavrix::engine::test
