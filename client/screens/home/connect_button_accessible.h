// The connect control as assistive technology sees it: a button named by its
// caption, disabled while a tap does nothing, whose press action is a tap.
#pragma once

namespace tavrix::client {

// Installs the control's accessibility once per process; every control made
// afterwards is served by it.
void installConnectButtonAccessibility();

}  // namespace tavrix::client
