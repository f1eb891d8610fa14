// The engine a connection runs on.
#pragma once

#include <QString>

#include "tavrix/host_contract.h"

namespace tavrix::client {

enum class VpnEngine {
  openVpn,  // wire value "openvpn"
  singBox,  // wire value "sing_box"
};

inline QString wireValue(VpnEngine engine) {
  return QString::fromLatin1(engine == VpnEngine::singBox ? contract::vpn::kSingBox
                                                          : contract::vpn::kOpenVpn);
}

// "VpnEngine.openVpn" / "VpnEngine.singBox".
inline QString textForm(VpnEngine engine) {
  return engine == VpnEngine::singBox ? QStringLiteral("VpnEngine.singBox")
                                      : QStringLiteral("VpnEngine.openVpn");
}

}  // namespace tavrix::client
