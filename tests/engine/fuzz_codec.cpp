/*
 * Hands each fuzzer input to the shared codec fuzz body and always returns zero.
 */
#include <cstddef>
#include <cstdint>

#include "codec_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrix::engine::test::CodecFuzzBody(data, size);
  return 0;
}
