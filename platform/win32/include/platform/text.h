// UTF-8 inside the programs, UTF-16 only at Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::platform {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace tavrix::platform
