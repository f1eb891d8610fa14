// What the Windows tests share: private folders, the environment of one test,
// files, and one exchange with the service over its named pipe.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavrix/protocol.h"
#include "tavrix/status.h"

namespace tavrix::wintest {

// A fresh folder under the temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Sets (or, with nullopt, removes) environment variables for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
void MakeFolder(const std::string& path);
void CopyProgram(const std::string& from, const std::string& to);
// The folder of the test program (the build's bin folder).
std::string ProgramFolder();

// One request and its answer over the pipe (length and body as two writes).
Result<protocol::ServiceResponse> SendRequest(const std::string& pipeName,
                                              const protocol::ServiceRequest& request);

// Polls `done` every 20 ms until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// True when this runs under Wine (ntdll exports wine_get_version).
bool UnderWine();

}  // namespace tavrix::wintest
