#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/folders.h"
#include "tavrix/build_settings.h"

namespace tavrix::platform {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string ProgramDataBase() { return EnvOr("TAVRIX_PROGRAMDATA", build::kProgramDataBase); }

std::string LocalAppDataBase() {
  std::string xdg = EnvOr("XDG_DATA_HOME", "");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = EnvOr("HOME", "");
  if (home.empty()) {
    if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.local/share";
}

std::string UserRuntimeBase() {
  std::string xdg = EnvOr("XDG_RUNTIME_DIR", "");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  return "/tmp/TavrixVpnSvc-" + std::to_string(getuid());
}

bool MakeDirectory(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tavrix::platform
