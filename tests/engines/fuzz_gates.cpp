// libFuzzer targets for the engine gates (one binary per gate, chosen by
// FUZZ_OPENVPN_GATE / FUZZ_SINGBOX_GATE): any bytes are answered without a
// crash, and what a gate accepts stays accepted in the form the engine gets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine_policy.h"
#include "engine_runners.h"

using namespace tavrix::service;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
#if defined(FUZZ_OPENVPN_GATE)
  // The service's rewrite (credentials line, fallback cipher, retry bound) must
  // never turn an accepted profile into one the gate would refuse.
  if (CheckOpenVpnProfilePolicy(text).ok() &&
      !CheckOpenVpnProfilePolicy(RewriteOpenVpnProfile(text, "/var/lib/TavrixVpn/auth.txt")).ok()) {
    std::abort();
  }
#elif defined(FUZZ_SINGBOX_GATE)
  if (CheckSingBoxConfigPolicy(text).ok()) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false, true);
    if (parsed.is_discarded() || !CheckSingBoxConfigPolicy(parsed.dump()).ok()) std::abort();
  }
#endif
  return 0;
}
