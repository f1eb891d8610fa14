#pragma once

#include <string>

namespace tavrix::platform {

// Value of an environment variable, or `fallback` when unset or empty.
std::string EnvOr(const char* name, const std::string& fallback);

// Machine-wide data base (ProgramData): TAVRIX_PROGRAMDATA, else the build default.
std::string ProgramDataBase();
// Per-user local data base (LocalAppData): XDG_DATA_HOME, else ~/.local/share;
// empty when the user has no home folder.
std::string LocalAppDataBase();
// This user's private runtime folder: XDG_RUNTIME_DIR, else /tmp/TavrixVpnSvc-<uid>
// (created 0700 and checked to be ours on use).
std::string UserRuntimeBase();

// Creates one folder (not its parents) with `mode`; an existing folder is fine.
bool MakeDirectory(const std::string& path, unsigned mode);

}  // namespace tavrix::platform
