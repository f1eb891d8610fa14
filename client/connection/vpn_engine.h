// The engine a connection runs on.
#pragma once

#include <QString>

namespace tavrix::client {

enum class VpnEngine {
  openVpn,  // wire value "openvpn"
  singBox,  // wire value "sing_box"
};

inline QString wireValue(VpnEngine engine) {
  return engine == VpnEngine::singBox ? QStringLiteral("sing_box") : QStringLiteral("openvpn");
}

// "VpnEngine.openVpn" / "VpnEngine.singBox".
inline QString textForm(VpnEngine engine) {
  return engine == VpnEngine::singBox ? QStringLiteral("VpnEngine.singBox")
                                      : QStringLiteral("VpnEngine.openVpn");
}

}  // namespace tavrix::client
