/*
 * Resolves the data and runtime base folders from environment variables, falling back to the home
 * folder, the password database or a per-uid /tmp folder. It also creates folders. The /tmp
 * fallback gets special care because anyone can create names in /tmp first. IsSharedTmpFallback
 * picks such paths out, MakePrivateFolder insists on a 0700 folder owned by this user, and
 * MakeFolder sends those paths there. Every other folder is created with MakeDirectory, and a
 * folder of ours is narrowed to the requested mode.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/error_text.h"
#include "platform/fd.h"
#include "platform/folders.h"
#include "tavrix/build_settings.h"

namespace tavrix::platform {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // An empty value counts as unset.
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string ProgramDataBase() { return EnvOr("TAVRIX_PROGRAMDATA", build::kProgramDataBase); }

std::string LocalAppDataBase() {
  std::string xdg = EnvOr("XDG_DATA_HOME", "");
  // A relative XDG_DATA_HOME is ignored in favour of the home folder.
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = EnvOr("HOME", "");
  if (home.empty()) {
    // Without HOME, the password database entry of the real user id supplies the home folder.
    if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.local/share";
}

std::string ApplicationSupportDirectory(const std::string& base, std::string_view company,
                                        std::string_view product) {
  if (base.empty()) return {};
  std::string folder = base;
  // For example, base "/home/a/.local/share" gives "/home/a/.local/share/Tavrix/<product>".
  folder.append("/").append(company).append("/").append(product);
  return folder;
}

std::string ApplicationSupportDirectory() {
  return ApplicationSupportDirectory(LocalAppDataBase());
}

namespace {

const std::string& TmpFallback() {
  // Built once per process from the real uid: uid 1000 gives "/tmp/TavrixVpnSvc-1000".
  static const std::string fallback = "/tmp/TavrixVpnSvc-" + std::to_string(getuid());
  return fallback;
}

}  // namespace

std::string UserRuntimeBase() {
  std::string xdg = EnvOr("XDG_RUNTIME_DIR", "");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  return TmpFallback();
}

bool IsSharedTmpFallback(const std::string& path) {
  const std::string& fallback = TmpFallback();
  // The prefix must end at a separator. For uid 1000, "/tmp/TavrixVpnSvc-1000/pipe.sock" matches
  // but "/tmp/TavrixVpnSvc-10000" does not.
  return path.rfind(fallback, 0) == 0 &&
         (path.size() == fallback.size() || path[fallback.size()] == '/');
}

Status MakePrivateFolder(const std::string& path) {
  // EEXIST is accepted because the check below decides whether what is already there is usable.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Status::Fail("Unable to create folder " + path + ": " +
                        WindowsErrorText(static_cast<unsigned>(errno)));
  }
  struct stat st {};
  // lstat sees a symbolic link as a link, so the S_ISDIR test below rejects it.
  if (::lstat(path.c_str(), &st) != 0) {
    return Status::Fail("Unable to check folder " + path + ": " +
                        WindowsErrorText(static_cast<unsigned>(errno)));
  }
  // The owner must be the real user id, and no group or other permission bits may be set.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return Status::Fail("Refusing folder " + path +
                        ": not a private folder of this user (owner, mode 0700, no link)");
  }
  return Status::Ok();
}

Status MakeFolder(const std::string& path, unsigned mode) {
  // A /tmp path gets the strict ownership check, not the narrowing below.
  if (IsSharedTmpFallback(path)) return MakePrivateFolder(path);
  if (!MakeDirectory(path, mode)) {
    return Status::Fail("Unable to create folder " + path + ": " +
                        WindowsErrorText(static_cast<unsigned>(errno)));
  }
  // Whoever made the folder first (an older version, another of our
  // programs, a hand-made one), it ends up no more open than asked. Only a
  // folder of ours is changed, never one reached through a link.
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // fstat on the opened folder means the owner check and the fchmod act on the same folder. A link
  // makes the open fail, and nothing changes. For example, a folder at 0755 asked for 0700 has
  // extra bits 0755 & ~0700 = 055, so fchmod sets 0755 & 0700 = 0700.
  if (folder.valid() && ::fstat(folder.get(), &st) == 0 && st.st_uid == ::geteuid() &&
      (st.st_mode & 07777 & ~static_cast<mode_t>(mode)) != 0) {
    if (::fchmod(folder.get(), st.st_mode & 07777 & static_cast<mode_t>(mode)) != 0) {
      return Status::Fail("Unable to restrict folder " + path + ": " +
                          WindowsErrorText(static_cast<unsigned>(errno)));
    }
  }
  return Status::Ok();
}

bool MakeDirectory(const std::string& path, unsigned mode) {
  // mkdir still applies the process umask to mode.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  struct stat st {};
  // stat follows links, so a link to a folder counts as an existing folder here.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CanonicalPath(const std::string& path) {
  char buffer[PATH_MAX];
  // When realpath fails, for example because the path is missing, the input comes back unchanged.
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

}  // namespace tavrix::platform
