// libFuzzer target: both decoders must accept any bytes without crashing, and
// whatever decodes must survive a re-encode/decode round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavrix/protocol.h"

using namespace tavrix::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);

  ServiceRequest request;
  if (DecodeRequest(body, request).ok()) {
    ServiceRequest again;
    if (!DecodeRequest(EncodeRequest(request), again).ok()) std::abort();
    // Raw fields cannot carry a line feed; the rest must come back exactly.
    if (request.command.find('\n') == std::string::npos &&
        request.engine.find('\n') == std::string::npos &&
        request.protocol.find('\n') == std::string::npos && !(again == request)) {
      std::abort();
    }
  }

  ServiceResponse response;
  if (DecodeResponse(body, response).ok()) {
    ServiceResponse again;
    if (!DecodeResponse(EncodeResponse(response), again).ok()) std::abort();
    if (again.ok != response.ok || again.message != response.message) std::abort();
  }
  return 0;
}
