// Tunnel probes: plain HTTPS requests that show a freshly started tunnel
// really carries traffic.
#pragma once

#include <chrono>
#include <string>

namespace tavrix::service {

inline constexpr char kProbeUserAgent[] = "TavrixVpnSvc/1.0";
inline constexpr char kProbePathA[] = "/generate_204";
inline constexpr char kProbePathB[] = "/cdn-cgi/trace";

struct ProbeSettings {
  std::string hostA;
  std::string hostB;
  int port = 443;
  // Extra CA bundle trusted next to the system store ("" = system store only).
  std::string caFile;
  // Name resolution and connect bounds (libcurl covers both, and the TLS
  // handshake, with one connect time-out: their sum).
  std::chrono::milliseconds resolveTimeout{5000};
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds sendTimeout{5000};
  // Longest stall while the answer is awaited.
  std::chrono::milliseconds receiveTimeout{8000};
  std::chrono::milliseconds passPause{1000};
};

// Build defaults, overridden by TAVRIX_PROBE_HOST_A, TAVRIX_PROBE_HOST_B,
// TAVRIX_PROBE_CA_FILE and TAVRIX_PROBE_PORT.
ProbeSettings CurrentProbeSettings();

// One GET over HTTPS (certificate always verified); true for a 200-399 answer.
bool ProbeUrl(const std::string& host, const std::string& path);
bool ProbeUrl(const ProbeSettings& settings, const std::string& host, const std::string& path);

// At most two passes of host A then host B, 1 s apart; true at the first success.
bool ProbeTunnel();
bool ProbeTunnel(const ProbeSettings& settings);

}  // namespace tavrix::service
