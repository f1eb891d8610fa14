// Security descriptors of the service's pipe and runtime files.
#pragma once

#include <windows.h>

namespace tavrix::platform {

// Full access for LocalSystem and Administrators, read/write for interactive
// and authenticated users (the service pipe).
inline constexpr wchar_t kServicePipeSddl[] =
    L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)(A;;GRGW;;;AU)";
// Full access for LocalSystem and Administrators, nobody else (runtime files).
inline constexpr wchar_t kProtectedFileSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// A descriptor built from SDDL text, freed with the object. When it cannot be
// built, get() is null and objects get default security.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const wchar_t* sddl);
  ~SecurityDescriptor();
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  // Not inheritable; null when the descriptor could not be built.
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Service mode: files made by CreateProtectedFile carry kProtectedFileSddl.
// Console mode (the default): they get default security, so the user who
// runs the console server (and the engines it starts) can read them.
void SetProtectedFileDescriptor(bool on);

}  // namespace tavrix::platform
