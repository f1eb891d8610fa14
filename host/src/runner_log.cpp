#include "runner_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/fd.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tavrix::host {
namespace {

constexpr char kLogFolder[] = "TavrixVpn";
constexpr char kLogFile[] = "runner.log";

platform::UniqueFd OpenAppend(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return {};
  // <ProgramData>/TavrixVpn is the service's state folder as well: private,
  // whichever of the programs makes it first.
  (void)platform::MakeFolder(folder, 0700);
  auto file = platform::OpenAppendFile(folder + "/" + kLogFile);
  return file.ok() ? std::move(file.value()) : platform::UniqueFd();
}

std::string MachineFolder() { return platform::ProgramDataBase() + "/" + kLogFolder; }

std::string UserFolder() {
  const std::string base = platform::LocalAppDataBase();
  if (base.empty()) return {};
  platform::MakeDirectory(base, 0700);
  return base + "/" + kLogFolder;
}

// Never destroyed: detached workers may still log while the program exits.
std::mutex& LogMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

std::string RunnerLogPath() {
  if (OpenAppend(MachineFolder()).valid()) return MachineFolder() + "/" + kLogFile;
  const std::string user = UserFolder();
  return user.empty() ? std::string() : user + "/" + kLogFile;
}

void RunnerLog(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d] ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // One write per line, so lines of concurrent callers never interleave.
  std::string line = stamp + message + "\r\n";

  std::lock_guard lock(LogMutex());
  platform::UniqueFd fd = OpenAppend(MachineFolder());
  if (!fd.valid()) fd = OpenAppend(UserFolder());
  if (!fd.valid()) return;
  (void)platform::WriteAll(fd.get(), line);
}

}  // namespace tavrix::host
