/*
 * Converts between UTF-8 and UTF-16 through the Windows code-page API. Each direction takes two
 * passes: one call to size the result and one to fill it.
 */
#include <windows.h>

#include "platform/security.h"
#include "platform/text.h"

namespace tavrix::platform {

std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // Empty input, or a sizing call that fails and returns 0, gives an empty string.
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  }
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  // No default-character arguments are passed, as CP_UTF8 requires them to be null.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
  }
  return out;
}

}  // namespace tavrix::platform
