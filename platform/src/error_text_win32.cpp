/*
 * Turns a Windows error code into the system's message text in UTF-8, with trailing CR, LF and
 * spaces trimmed, or "Windows error <code>" when the system has no text for it.
 */
#include <windows.h>

#include "platform/error_text.h"
#include "platform/text.h"

namespace tavrix {

std::string WindowsErrorText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer),
      0, nullptr);
  std::wstring text;
  if (n > 0 && buffer != nullptr) text.assign(buffer, n);
  // The system allocates the buffer, so it is freed here even when no text came back.
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return "Windows error " + std::to_string(code);
  return platform::WideToUtf8(text);
}

}  // namespace tavrix
