#include <cstring>
#include <string_view>

#include "platform/error_text.h"

namespace tavrix {

std::string WindowsErrorText(std::uint32_t code) {
  std::string fallback = "Windows error " + std::to_string(code);
  if (code > 0x7FFFFFFFu) return fallback;
  char buffer[256] = {};
  // GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  if (text == nullptr) return fallback;
  std::string_view view(text);
  if (view.empty() || view.starts_with("Unknown error")) return fallback;
  while (!view.empty() && (view.back() == '\r' || view.back() == '\n' || view.back() == ' ')) {
    view.remove_suffix(1);
  }
  return std::string(view);
}

}  // namespace tavrix
