#pragma once

#include <string>
#include <string_view>

#include "tavrix/status.h"

namespace tavrix::platform {

// Value of an environment variable, or `fallback` when unset or empty.
std::string EnvOr(const char* name, const std::string& fallback);

// Machine-wide data base (ProgramData): TAVRIX_PROGRAMDATA, else the build default.
std::string ProgramDataBase();
// Per-user local data base (LocalAppData): XDG_DATA_HOME, else ~/.local/share;
// empty when the user has no home folder.
std::string LocalAppDataBase();
// The company and product names of the programs' version resource; the
// application-support folder is named after them.
inline constexpr char kCompanyName[] = "Tavrix";
inline constexpr char kProductName[] = "Tavrix加速器";

// The user's application-support folder (RoamingAppData in the design) under
// a LocalAppData base: <base>/<company>/<product>. Empty when `base` is.
std::string ApplicationSupportDirectory(const std::string& base,
                                        std::string_view company = kCompanyName,
                                        std::string_view product = kProductName);
// The same under LocalAppDataBase().
std::string ApplicationSupportDirectory();

// This user's private runtime folder: XDG_RUNTIME_DIR, else /tmp/TavrixVpnSvc-<uid>
// (created 0700 and checked to be ours on use).
std::string UserRuntimeBase();

// The absolute path with every link resolved; `path` itself when that fails.
std::string CanonicalPath(const std::string& path);

// Creates one folder (not its parents) with `mode`; an existing folder is fine.
bool MakeDirectory(const std::string& path, unsigned mode);

// Whether `path` is the /tmp fallback of UserRuntimeBase() or lies inside it.
// Anyone may create names in /tmp first, so such folders are checked on use.
bool IsSharedTmpFallback(const std::string& path);
// Creates one folder (not its parents) with mode 0700 and checks that what is
// there now is a folder (not a link) owned by this user with no access for
// anyone else. Fails with a text naming the folder otherwise.
Status MakePrivateFolder(const std::string& path);
// MakePrivateFolder for the /tmp fallback, MakeDirectory(path, mode) elsewhere
// (failing only when no folder is there). An existing folder of this user
// (not a link) that gives more access than `mode` is narrowed to `mode`;
// anyone else's folder is used as it is.
Status MakeFolder(const std::string& path, unsigned mode);

}  // namespace tavrix::platform
