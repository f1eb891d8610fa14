// libFuzzer targets for the engine gates (one binary per gate, chosen by
// FUZZ_OPENVPN_GATE / FUZZ_SINGBOX_GATE): any bytes are answered without a
// crash, and what a gate accepts stays accepted in the form the engine gets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine_policy.h"

using namespace tavrix::service;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
#if defined(FUZZ_OPENVPN_GATE)
  // The profile the engine gets (written from the checked words, with the
  // service's own lines) is accepted again and written the same way: what the
  // gate judged is what the engine reads.
  constexpr char kAuth[] = "/var/lib/TavrixVpn/auth.txt";
  if (auto prepared = PrepareOpenVpnProfile(text, kAuth); prepared.ok()) {
    auto again = PrepareOpenVpnProfile(prepared.value(), kAuth);
    if (!again.ok() || again.value() != prepared.value()) std::abort();
  }
#elif defined(FUZZ_SINGBOX_GATE)
  if (auto prepared = PrepareSingBoxConfig(text); prepared.ok()) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    auto again = PrepareSingBoxConfig(prepared.value());
    if (parsed.is_discarded() || !again.ok() || again.value() != prepared.value() ||
        nlohmann::json::parse(prepared.value()) != parsed) {
      std::abort();
    }
  }
#endif
  return 0;
}
