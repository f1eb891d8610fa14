// A stand-in for openvpn.exe: reads the profile named by --config and the
// credentials file its auth-user-pass line names, and writes OpenVPN's own
// log lines to the --log-append file. The user name "fail" makes it log a
// fatal error and exit; otherwise it reports an opened adapter and a
// completed start, then runs until it is terminated.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void Append(const std::wstring& log, const std::string& message) {
  HANDLE h = ::CreateFileW(log.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string line = "2026-01-01 00:00:00 " + message + "\n";
  DWORD written = 0;
  ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(h);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring config;
  std::wstring log;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wstring(argv[i]) == L"--config") config = argv[i + 1];
    if (std::wstring(argv[i]) == L"--log-append") log = argv[i + 1];
  }
  std::ifstream in(std::filesystem::path(config), std::ios::binary);
  std::stringstream profile;
  profile << in.rdbuf();
  Append(log, "OpenVPN 2.6.3 [fake] x86_64-w64-mingw32");
  // The auth-user-pass argument: a plain word, or quoted with backslash escapes.
  std::string credentials;
  std::string authPath;
  const std::string text = profile.str();
  std::size_t at = text.find("auth-user-pass ");
  if (at != std::string::npos) {
    at += 15;
    if (at < text.size() && text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        authPath.push_back(text[at]);
      }
    } else {
      while (at < text.size() && text[at] != '\n' && text[at] != ' ')
        authPath.push_back(text[at++]);
    }
    std::ifstream file(std::filesystem::u8path(authPath), std::ios::binary);
    std::getline(file, credentials);
  }
  if (credentials == "fail") {
    Append(log, "Exiting due to fatal error");
    return 1;
  }
  Append(log, "wintun device [lo] opened");
  Append(log, "Initialization Sequence Completed");
  for (;;) ::Sleep(60000);
}
