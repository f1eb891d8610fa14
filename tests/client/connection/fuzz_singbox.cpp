// libFuzzer target: the subscription decoder, the share-link reader and the
// protocol label. A document that comes out must be JSON with a known label.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "connection/share_link.h"
#include "connection/singbox_config_builder.h"
#include "connection/subscription.h"

namespace {

using namespace tavrix::client;

void checkDocument(const std::string& document) {
  if (document.empty()) return;
  const OrderedJson doc = OrderedJson::parse(document);  // throws (and aborts) on bad output
  if (doc["outbounds"].size() < 2) std::abort();
  if (SingBoxConfigBuilder::protocolLabel(document) == "unknown") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const SingBoxConfigBuilder builder({"check-a.test", "check-b.test"});
  // The raw bytes as a subscription body, and as the text inside one, so the
  // link reader sees the fuzzer's lines directly.
  checkDocument(builder.build(input));
  checkDocument(builder.build(encodeBase64(input)));
  if (auto outbound = parseShareLink(input, 1)) (void)outbound->dump();
  (void)SingBoxConfigBuilder::protocolLabel(input);
  return 0;
}
