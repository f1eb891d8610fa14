// Network devices on Windows: the adapter list of the IP Helper.
// <winsock2.h> comes before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>
// clang-format on

#include <vector>

#include "platform/network.h"
#include "platform/text.h"

namespace tavrix::platform {

// The device named by its friendly name ("OpenVPN Wintun") or adapter name
// (the GUID), up when its operational status is up.
bool NetworkDeviceIsUp(const std::string& name) {
  if (name.empty()) return false;
  ULONG size = 16384;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return false;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
       a = a->Next) {
    const bool named = (a->FriendlyName != nullptr && WideToUtf8(a->FriendlyName) == name) ||
                       (a->AdapterName != nullptr && name == a->AdapterName);
    if (named) return a->OperStatus == IfOperStatusUp;
  }
  return false;
}

}  // namespace tavrix::platform
