// Share links of the multi-protocol subscriptions (vless://, hysteria2:// or
// hy2://, tuic://) read into sing-box outbounds.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tavrix::client {

// Members keep the order in which they were added, as the engine's own
// examples show them and as support staff compare documents.
using OrderedJson = nlohmann::ordered_json;

// The outbound of one link, tagged "proxy-" + index; nothing when the link is
// not usable (not UTF-8, unknown scheme, no host or port, a value outside what the
// protocol accepts). Never throws.
std::optional<OrderedJson> parseShareLink(std::string_view line, int index);

}  // namespace tavrix::client
