// Stands in for `openvpn` and `sing-box` where a real engine cannot be made to
// misbehave on demand. It reads what to do from the key=value file named by
// FAKE_ENGINE_CONTROL (read at start):
//   openvpn=connect|exit|hang|auth_failed|tls_error|options_error|
//           noise_then_connect|pushed_option_refused
//   check=ok|fail|hang          (sing-box check -c)
//   run=connect|fatal|panic|exit|hang   (sing-box run -c)
//   record=<file>   appends "argv0|arg1|...|cwd=<dir>|OPENSSL_MODULES=<value>" per start
//   device=<name>   the tunnel device it reports opening (default lo)
//   mark=<file>     writes the CLOCK_MONOTONIC time (ns) just before the success marker
//   delay_ms=<n>    waits this long before the marker
//   restart_ms=<n>  once connected, SIGUSR1 restarts it as OpenVPN does: the
//                   restart line, then after this long (default 4000) the
//                   success line again
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::map<std::string, std::string> ReadControl() {
  std::map<std::string, std::string> control;
  const char* path = std::getenv("FAKE_ENGINE_CONTROL");
  if (path == nullptr) return control;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) control[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return control;
}

void Record(const std::map<std::string, std::string>& control, int argc, char** argv) {
  auto it = control.find("record");
  if (it == control.end()) return;
  std::string line;
  for (int i = 0; i < argc; ++i) line += std::string(argv[i]) + "|";
  char cwd[4096] = "";
  if (::getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  const char* modules = std::getenv("OPENSSL_MODULES");
  line += std::string("cwd=") + cwd + "|OPENSSL_MODULES=" + (modules ? modules : "") + "\n";
  int fd = ::open(it->second.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
    ::close(fd);
  }
}

void Emit(int fd, const std::string& text) {
  [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
}

void Mark(const std::map<std::string, std::string>& control) {
  auto it = control.find("mark");
  if (it == control.end()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::ofstream(it->second) << (static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

void Delay(const std::map<std::string, std::string>& control) {
  auto it = control.find("delay_ms");
  if (it != control.end())
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(it->second.c_str())));
}

[[noreturn]] void Hang() {
  for (;;) ::pause();
}

std::string Get(const std::map<std::string, std::string>& control, const char* key,
                const char* fallback) {
  auto it = control.find(key);
  return it == control.end() ? fallback : it->second;
}

int RunOpenVpn(const std::map<std::string, std::string>& control, int argc, char** argv) {
  std::string logPath;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--log-append") == 0) logPath = argv[i + 1];
  }
  // Restarts on SIGUSR1 once connected, as OpenVPN does when told to or when
  // its peer is lost; held until then.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
  int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (log < 0) return 3;
  const std::string mode = Get(control, "openvpn", "connect");
  Emit(log, "2026-01-01 00:00:00 OpenVPN 2.6.14 x86_64-pc-linux-gnu (fake)\n");
  if (mode == "exit") {
    Emit(log, "2026-01-01 00:00:00 fake engine giving up early\n");
    return 1;
  }
  if (mode == "hang") Hang();
  Delay(control);
  if (mode == "auth_failed") {
    Emit(log, "2026-01-01 00:00:01 AUTH: Received control message: AUTH_FAILED\n");
    Hang();
  }
  if (mode == "tls_error") {
    Emit(log,
         "2026-01-01 00:00:01 TLS Error: TLS key negotiation failed to occur within 60 seconds\n");
    Hang();
  }
  if (mode == "options_error") {
    Emit(log,
         "2026-01-01 00:00:01 Options error: Unrecognized option or missing or extra parameter(s) "
         "in current.ovpn:3: bogus (2.6.14)\n");
    Hang();
  }
  if (mode == "pushed_option_refused") {
    Emit(log,
         "2026-01-01 00:00:01 Options error: option 'route' cannot be used in this context "
         "([PUSH-OPTIONS])\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  if (mode == "noise_then_connect") {
    // More than the 64 KiB the service looks at, then the marker.
    std::string noise(100, 'x');
    noise += '\n';
    for (int i = 0; i < 1000; ++i) Emit(log, noise);
  }
  // The loopback device stands in for the tunnel device: it exists and is up
  // wherever the test runs.
  Emit(log, "2026-01-01 00:00:01 TUN/TAP device " + Get(control, "device", "lo") + " opened\n");
  Mark(control);
  Emit(log, "2026-01-01 00:00:01 Initialization Sequence Completed\n");
  const int restartMs = std::atoi(Get(control, "restart_ms", "4000").c_str());
  for (;;) {
    int sig = 0;
    if (::sigwait(&usr1, &sig) != 0) Hang();
    Emit(log, "2026-01-01 00:01:00 SIGUSR1[hard,] received, process restarting\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(restartMs));
    Emit(log, "2026-01-01 00:01:05 Initialization Sequence Completed\n");
  }
}

int RunSingBox(const std::map<std::string, std::string>& control, int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "check") {
    const std::string mode = Get(control, "check", "ok");
    if (mode == "hang") Hang();
    if (mode == "fail") {
      Emit(2, "FATAL[0000] decode config at " + std::string(argc > 3 ? argv[3] : "?") +
                  ": outbounds[0]: unknown outbound type\n");
      return 1;
    }
    return 0;
  }
  if (command != "run") return 2;
  const std::string mode = Get(control, "run", "connect");
  Emit(1, "INFO[0000] network: updated default interface eth0\n");
  if (mode == "exit") return 1;
  if (mode == "hang") Hang();
  Delay(control);
  if (mode == "fatal") {
    Emit(2,
         "FATAL[0000] start service: start inbound/tun[tun-in]: configure tun interface: device "
         "busy\n");
    Hang();
  }
  if (mode == "panic") {
    Emit(2, "panic: runtime error: invalid memory address\n");
    Hang();
  }
  Mark(control);
  Emit(1, "INFO[0000] sing-box started (0.01s)\n");
  Hang();
}

}  // namespace

int main(int argc, char** argv) {
  const auto control = ReadControl();
  Record(control, argc, argv);
  bool openvpn = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0) openvpn = true;
  }
  return openvpn ? RunOpenVpn(control, argc, argv) : RunSingBox(control, argc, argv);
}
