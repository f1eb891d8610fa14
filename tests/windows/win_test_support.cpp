/*
 * Helpers the Windows tests share: a temporary folder removed on destruction, environment
 * overrides undone at scope end, whole-file reads and writes, polling, a Wine check, and one
 * framed exchange with the service. SendRequest opens the pipe, writes a length header and then
 * the encoded body, reads a four-byte little-endian length and exactly that many bytes, and
 * decodes them as the response. Paths are UTF-8 strings, passed through u8path or widened before
 * they reach Windows calls.
 */
#include "win_test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/pipe_client.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tavrix/frame.h"

namespace tavrix::wintest {
namespace {

// A null from getenv means unset and becomes nullopt, so ScopedEnv can tell an unset variable from
// an empty one when it restores it.
std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// With nullopt this passes an empty value, which _putenv_s takes as removing the variable;
// restoring a saved nullopt therefore unsets it again.
void PutEnv(const std::string& name, const std::optional<std::string>& value) {
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  wchar_t base[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, base);
  std::string folder = platform::WideToUtf8(base);
  // GetTempPathW returns the folder with a trailing backslash; dropping it avoids a doubled
  // separator in the join below.
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  // Process id, a per-process counter and the tick count together keep folders apart within one
  // test program and across parallel ones, e.g. "...\tavrix-test-4120-0-<ticks>".
  path_ = folder + "\\tavrix-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
          std::to_string(counter++) + "-" + std::to_string(::GetTickCount64());
  std::filesystem::create_directories(std::filesystem::u8path(path_));
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a folder that is still in use from throwing out of a destructor;
  // it is simply left behind.
  std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

ScopedEnv::ScopedEnv(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
  // Each prior value is saved before being overwritten; if a name is listed twice, its second
  // saved value is the first override.
  for (const auto& [name, value] : values) {
    saved_.emplace_back(name, GetEnv(name));
    PutEnv(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  // Restoring in reverse order lets a repeated name end at its value from before the scope, not at
  // the first override.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) PutEnv(it->first, it->second);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << content;
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::u8path(path), ignored);
}

void MakeFolder(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::u8path(path));
}

void CopyProgram(const std::string& from, const std::string& to) {
  ::CopyFileW(platform::Utf8ToWide(from).c_str(), platform::Utf8ToWide(to).c_str(), FALSE);
}

std::string ProgramFolder() { return platform::ExecutableDirectory(); }

Result<protocol::ServiceResponse> SendRequest(const std::string& pipeName,
                                              const protocol::ServiceRequest& request) {
  platform::OpenPipeOptions options;
  options.pipeName = pipeName;
  auto pipe = platform::OpenServicePipe(options);
  if (!pipe.ok()) return Status::Fail(pipe.error());
  const std::string body = protocol::EncodeRequest(request);
  const auto header = protocol::FrameHeader(body.size());
  if (Status s = platform::WriteClientPipe(pipe.value().get(), header.data(), header.size());
      !s.ok()) {
    return Status::Fail(s.error());
  }
  // An empty body is not written, so only the header goes out.
  if (!body.empty()) {
    if (Status s = platform::WriteClientPipe(pipe.value().get(), body.data(), body.size());
        !s.ok()) {
      return Status::Fail(s.error());
    }
  }
  unsigned char size[4];
  if (Status s = platform::ReadClientPipe(pipe.value().get(), size, 4); !s.ok()) {
    return Status::Fail(s.error());
  }
  // Little-endian: bytes 10 00 00 00 give 16. The cast makes the top-byte shift happen in size_t;
  // the lower bytes fit an int shift.
  const std::size_t length =
      size[0] | (size[1] << 8) | (size[2] << 16) | (static_cast<std::size_t>(size[3]) << 24);
  std::string answer(length, '\0');
  if (length > 0) {
    if (Status s = platform::ReadClientPipe(pipe.value().get(), answer.data(), length); !s.ok()) {
      return Status::Fail(s.error());
    }
  }
  protocol::ServiceResponse response;
  if (Status s = protocol::DecodeResponse(answer, response); !s.ok())
    return Status::Fail(s.error());
  return response;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The deadline is checked only after done() fails, so a condition that turns true just at the
    // deadline still counts; the wait can overrun by one 20 ms sleep.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // ntdll exports wine_get_version only under Wine, so its presence is the test.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tavrix::wintest
