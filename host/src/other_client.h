// Detection of the other-brand VPN client, which must not run beside us.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::host {

inline constexpr char kOtherClientWindowTitle[] = "Korvel加速器";
inline constexpr char kOtherClientProgramPrefix[] = "korvel_desktop";

// True when a name starts with "korvel_desktop", compared ignoring case.
bool IsOtherClientProgramName(std::string_view name);

// A top-level window titled "Korvel加速器" on the X11 display this program
// runs on; false without such a display. The display connection is opened
// once and kept for the later looks.
bool OtherClientWindowExists();

// The window test, then every running process's name (/proc comm and exe).
// Never fails: an unreadable process list counts as no other client.
bool IsOtherClientRunning();

}  // namespace tavrix::host
