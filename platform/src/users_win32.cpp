// Windows callers: the token's user SID and groups, a UserId for each SID,
// and whether a user still has a process on the machine.
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/text.h"
#include "platform/users.h"

namespace tavrix::platform {
namespace {

// One TOKEN_INFORMATION_CLASS block of a token; empty when it cannot be read.
std::vector<unsigned char> TokenBlock(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!::GetTokenInformation(token, kind, block.data(), size, &size)) return {};
  return block;
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return {};
  std::string out = WideToUtf8(text);
  ::LocalFree(text);
  return out;
}

// BUILTIN\Administrators is one of the token's groups, enabled and not
// deny-only (a filtered token under UAC carries it deny-only).
bool HasEnabledAdministrators(HANDLE token) {
  const std::vector<unsigned char> block = TokenBlock(token, TokenGroups);
  if (block.empty()) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(block.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    const SID_AND_ATTRIBUTES& group = groups->Groups[i];
    if (!::IsWellKnownSid(group.Sid, WinBuiltinAdministratorsSid)) continue;
    if ((group.Attributes & SE_GROUP_ENABLED) != 0 &&
        (group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0) {
      return true;
    }
  }
  return false;
}

struct SidTable {
  std::mutex mutex;
  std::map<std::string, UserId> ids;  // guarded by mutex
  std::vector<std::string> sids;      // sids[id - kFirstSidUserId]; guarded by mutex
};

SidTable& Table() {
  static SidTable table;
  return table;
}

struct LocalSid {
  PSID sid = nullptr;
  ~LocalSid() {
    if (sid != nullptr) ::LocalFree(sid);
  }
};

// 1 when the token user of a process is `sid`, 0 when it is another, -1 when
// the process or its token cannot be read.
int ProcessUserIs(DWORD pid, PSID sid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return -1;
  HANDLE token = nullptr;
  const BOOL opened = ::OpenProcessToken(process, TOKEN_QUERY, &token);
  ::CloseHandle(process);
  if (!opened) return -1;
  const std::vector<unsigned char> block = TokenBlock(token, TokenUser);
  ::CloseHandle(token);
  if (block.empty()) return -1;
  return ::EqualSid(reinterpret_cast<const TOKEN_USER*>(block.data())->User.Sid, sid) ? 1 : 0;
}

}  // namespace

TokenIdentity IdentityOfToken(HANDLE token) {
  TokenIdentity identity;
  if (token == nullptr || token == INVALID_HANDLE_VALUE) return identity;
  const std::vector<unsigned char> block = TokenBlock(token, TokenUser);
  if (block.empty()) return identity;
  PSID user = reinterpret_cast<const TOKEN_USER*>(block.data())->User.Sid;
  // An anonymous client says nothing about who it is.
  if (!::IsValidSid(user) || ::IsWellKnownSid(user, WinAnonymousSid)) return identity;
  identity.sid = SidText(user);
  if (identity.sid.empty()) return identity;
  identity.known = true;
  identity.administrator =
      ::IsWellKnownSid(user, WinLocalSystemSid) || HasEnabledAdministrators(token);
  identity.uid = identity.administrator ? 0 : UserIdOfSid(identity.sid);
  return identity;
}

TokenIdentity PipeClientIdentity(HANDLE pipe) {
  if (!::ImpersonateNamedPipeClient(pipe)) return {};
  HANDLE token = nullptr;
  const BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  // A thread that cannot drop the client's identity must not go on serving
  // others under it.
  if (!::RevertToSelf()) std::abort();
  if (!opened) return {};
  TokenIdentity identity = IdentityOfToken(token);
  ::CloseHandle(token);
  return identity;
}

UserId UserIdOfSid(const std::string& sid) {
  SidTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto [it, added] =
      table.ids.try_emplace(sid, kFirstSidUserId + static_cast<UserId>(table.sids.size()));
  if (added) table.sids.push_back(sid);
  return it->second;
}

std::string SidOfUserId(UserId uid) {
  SidTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (uid < kFirstSidUserId || uid - kFirstSidUserId >= table.sids.size()) return {};
  return table.sids[uid - kFirstSidUserId];
}

// True when a process's token user is the id's SID. Administrators (0) share
// the machine with LocalSystem, which always runs; an id handed to no SID (an
// unknown caller's tunnel) has no process, as no uid -1 process runs on Linux.
// When no process's token could be read at all, the user counts as there.
bool UserHasProcesses(UserId uid) {
  if (uid == 0) return true;
  const std::string text = SidOfUserId(uid);
  if (text.empty()) return false;
  LocalSid sid;
  if (!::ConvertStringSidToSidW(Utf8ToWide(text).c_str(), &sid.sid)) return true;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  bool anyRead = false;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == 0) continue;
    const int is = ProcessUserIs(entry.th32ProcessID, sid.sid);
    if (is < 0) continue;
    anyRead = true;
    found = is == 1;
  }
  ::CloseHandle(snapshot);
  return found || !anyRead;
}

}  // namespace tavrix::platform
