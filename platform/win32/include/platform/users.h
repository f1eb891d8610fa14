// Who a Windows caller is: the user SID of its token, whether that token is
// LocalSystem's or an administrator's, and a UserId for each SID that stays
// the same for the life of the process.
#pragma once

#include <windows.h>

#include <string>

#include "platform/process.h"

namespace tavrix::platform {

// The first UserId handed to a SID; 0 stays the administrator's.
inline constexpr UserId kFirstSidUserId = 1000;

// What the service knows of a caller. `uid` is 0 for LocalSystem and for a
// token in which BUILTIN\Administrators is an enabled group (an elevated
// administrator), else the id of the token's user SID. `known` false: the
// identity could not be read (uid 0, never an administrator, nobody's).
struct TokenIdentity {
  UserId uid = 0;
  bool known = false;
  bool administrator = false;
  std::string sid;  // "S-1-5-21-…"; empty when not known
};

// The identity of a token opened with TOKEN_QUERY. The administrator check
// (CheckTokenMembership) needs an impersonation token; with a primary token
// the token's groups are read instead.
TokenIdentity IdentityOfToken(HANDLE token);
// The identity of the client on a connected pipe instance, read from its
// impersonation token (ImpersonateNamedPipeClient, OpenThreadToken,
// RevertToSelf). A client that allows no impersonation is not known.
TokenIdentity PipeClientIdentity(HANDLE pipe);

// The id of a SID's text: the same id for the same SID, a new one (from
// kFirstSidUserId up) for each new SID. Thread-safe.
UserId UserIdOfSid(const std::string& sid);
// The SID text an id was handed for ("" when none was).
std::string SidOfUserId(UserId uid);

}  // namespace tavrix::platform
