/*
 * Lookups on a parsed request that give an empty string for absent keys, and factories for replies
 * with JSON, HTML or plain-text content types.
 */
#include "http.h"

namespace tavrix::sim {

std::string Request::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::string Request::field(const std::string& name) const {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// Text that arrived as malformed UTF-8 (logged bodies) is shown with U+FFFD.
Reply Reply::ofJson(const json& value, int status) {
  // Indent -1 gives compact output; replace turns invalid UTF-8 into U+FFFD instead of throwing.
  return {status, value.dump(-1, ' ', false, json::error_handler_t::replace),
          "application/json; charset=utf-8"};
}
Reply Reply::html(std::string body, int status) {
  return {status, std::move(body), "text/html; charset=utf-8"};
}
Reply Reply::text(std::string body, int status) {
  return {status, std::move(body), "text/plain; charset=utf-8"};
}

}  // namespace tavrix::sim
