// Tunnel probes over WinHTTP: plain HTTPS GETs, certificate always verified
// against the system store.
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <thread>

#include "platform/folders.h"
#include "platform/text.h"
#include "probes.h"
#include "tavrix/build_settings.h"

namespace tavrix::service {
namespace {

// Accepts only a whole decimal number from 1 to 65535: "443" gives 443, while "443 " or "0" give
// the fallback, which CurrentProbeSettings sets to the struct's default 443.
int PortFromEnvironment(int fallback) {
  const char* text = std::getenv("TAVRIX_PROBE_PORT");
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 65535) return fallback;
  return static_cast<int>(value);
}

// Owns one WinHTTP handle and closes it on scope exit, with copying deleted so no handle is closed
// twice. In ProbeUrl the objects are destroyed in reverse order: request, then connection, then
// session.
struct Internet {
  HINTERNET h = nullptr;
  explicit Internet(HINTERNET handle) : h(handle) {}
  ~Internet() {
    if (h != nullptr) ::WinHttpCloseHandle(h);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
};

}  // namespace

ProbeSettings CurrentProbeSettings() {
  ProbeSettings settings;
  settings.hostA = platform::EnvOr("TAVRIX_PROBE_HOST_A", build::kProbeHostA);
  settings.hostB = platform::EnvOr("TAVRIX_PROBE_HOST_B", build::kProbeHostB);
  // WinHTTP trusts the system store only: an extra CA is installed there.
  settings.caFile.clear();
  settings.port = PortFromEnvironment(settings.port);
  return settings;
}

bool ProbeUrl(const std::string& host, const std::string& path) {
  return ProbeUrl(CurrentProbeSettings(), host, path);
}

bool ProbeUrl(const ProbeSettings& settings, const std::string& host, const std::string& path) {
  // Opening the session with NO_PROXY access makes the probe connect directly, ignoring any
  // configured proxy.
  Internet session(::WinHttpOpen(L"TavrixVpnSvc/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr) return false;
  // WinHTTP takes the four bounds separately, in milliseconds: resolve, connect, send and receive,
  // which default to 5000, 5000, 5000 and 8000.
  if (!::WinHttpSetTimeouts(session.h, static_cast<int>(settings.resolveTimeout.count()),
                            static_cast<int>(settings.connectTimeout.count()),
                            static_cast<int>(settings.sendTimeout.count()),
                            static_cast<int>(settings.receiveTimeout.count()))) {
    return false;
  }
  Internet connection(::WinHttpConnect(session.h, platform::Utf8ToWide(host).c_str(),
                                       static_cast<INTERNET_PORT>(settings.port), 0));
  if (connection.h == nullptr) return false;
  // WINHTTP_FLAG_SECURE makes this an HTTPS request; WinHTTP verifies the server certificate by
  // default, and no option here relaxes that check.
  Internet request(::WinHttpOpenRequest(connection.h, L"GET", platform::Utf8ToWide(path).c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        WINHTTP_FLAG_SECURE));
  if (request.h == nullptr) return false;
  // Any send or receive failure, including a time-out or a certificate error, makes the probe
  // fail.
  if (!::WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
      !::WinHttpReceiveResponse(request.h, nullptr)) {
    return false;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  // With QUERY_FLAG_NUMBER the status arrives as a DWORD rather than as text, so size is the byte
  // count of a DWORD.
  if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  return status >= 200 && status <= 399;
}

bool ProbeTunnel() { return ProbeTunnel(CurrentProbeSettings()); }

// Makes at most four requests. Each failed pass is followed by a passPause sleep, so a full
// failure with the defaults adds two 1 s pauses to the request time.
bool ProbeTunnel(const ProbeSettings& settings) {
  for (int pass = 0; pass < 2; ++pass) {
    if (ProbeUrl(settings, settings.hostA, kProbePathA)) return true;
    if (ProbeUrl(settings, settings.hostB, kProbePathB)) return true;
    std::this_thread::sleep_for(settings.passPause);
  }
  return false;
}

}  // namespace tavrix::service
