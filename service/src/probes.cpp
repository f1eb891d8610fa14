/*
 * Implements the probes with libcurl. ProbeTunnel tries host A and then host B for up to two
 * passes, and ProbeUrl makes each attempt as one verified HTTPS GET on a fresh easy handle. The
 * overloads without settings call CurrentProbeSettings again each time, which re-reads the
 * environment.
 */
#include "probes.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/folders.h"
#include "tavrix/build_settings.h"

namespace tavrix::service {
namespace {

// curl_global_init is not thread-safe, so call_once has the first caller run it while any
// concurrent caller waits for it to finish.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning the full byte count tells libcurl every byte was taken; returning a smaller value
// would end the transfer with a write error.
std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int PortFromEnvironment(int fallback) {
  const char* text = std::getenv("TAVRIX_PROBE_PORT");
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Rejects trailing text and out-of-range values: "8443" gives 8443, while "8443x", "0" or
  // "70000" give the fallback.
  if (end == text || *end != '\0' || value < 1 || value > 65535) return fallback;
  return static_cast<int>(value);
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  ~CurlHandle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

}  // namespace

ProbeSettings CurrentProbeSettings() {
  ProbeSettings s;
  s.hostA = platform::EnvOr("TAVRIX_PROBE_HOST_A", build::kProbeHostA);
  s.hostB = platform::EnvOr("TAVRIX_PROBE_HOST_B", build::kProbeHostB);
  s.caFile = platform::EnvOr("TAVRIX_PROBE_CA_FILE", "");
  s.port = PortFromEnvironment(443);
  return s;
}

bool ProbeUrl(const std::string& host, const std::string& path) {
  return ProbeUrl(CurrentProbeSettings(), host, path);
}

bool ProbeUrl(const ProbeSettings& settings, const std::string& host, const std::string& path) {
  if (host.empty()) return false;
  GlobalInit();
  CurlHandle handle;
  CURL* c = handle.curl;
  if (c == nullptr) return false;
  const std::string url = "https://" + host + ":" + std::to_string(settings.port) + path;
  // With the defaults, connectMs is 5000 + 5000 = 10000 and totalMs adds send and receive for
  // 23000; libcurl's connect bound also covers the TLS handshake.
  const long connectMs =
      static_cast<long>((settings.resolveTimeout + settings.connectTimeout).count());
  const long totalMs = static_cast<long>((settings.resolveTimeout + settings.connectTimeout +
                                          settings.sendTimeout + settings.receiveTimeout)
                                             .count());
  // Rounded up to whole seconds for the low-speed check: 8000 ms gives 8, 1 ms gives 1, and 0 is
  // raised to 1.
  const long stallSeconds =
      std::max(1L, static_cast<long>((settings.receiveTimeout.count() + 999) / 1000));
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_USERAGENT, kProbeUserAgent) == CURLE_OK;
  // Direct access: no proxy from the environment.
  ok = ok && curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK;
  // NOSIGNAL keeps libcurl from using signals for its time-outs, which matters in a multi-threaded
  // process.
  ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // Redirects are not followed; a 3xx answer itself counts as success below.
  ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!settings.caFile.empty()) {
    ok = ok && curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str()) == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, totalMs) == CURLE_OK;
  // A transfer running at less than one byte per second for stallSeconds is aborted.
  ok = ok && curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &DiscardBody) == CURLE_OK;
  if (!ok) return false;
  if (curl_easy_perform(c) != CURLE_OK) return false;
  long status = 0;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  return status >= 200 && status <= 399;
}

bool ProbeTunnel() { return ProbeTunnel(CurrentProbeSettings()); }

bool ProbeTunnel(const ProbeSettings& settings) {
  for (int pass = 0; pass < 2; ++pass) {
    if (ProbeUrl(settings, settings.hostA, kProbePathA)) return true;
    if (ProbeUrl(settings, settings.hostB, kProbePathB)) return true;
    std::this_thread::sleep_for(settings.passPause);
  }
  return false;
}

}  // namespace tavrix::service
