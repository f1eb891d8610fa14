// Status round trips through the service's named pipe: TavrixVpnSvc.exe in
// console mode on a pipe of its own, one client connection per request (open,
// write the frame, read the answer, close), as the desktop host does. Prints
// the median and the spread of the round trip; no target (Wine is not Windows).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/process.h"
#include "win_test_support.h"

using namespace tavrix;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
  wintest::TempFolder data;
  const std::string pipe =
      "\\\\.\\pipe\\TavrixVpnSvc-bench-" + std::to_string(::GetCurrentProcessId());
  platform::SpawnOptions options;
  options.executable = wintest::ProgramFolder() + "\\" + TAVRIX_SERVICE_EXE;
  options.arguments = {"--console"};
  options.extraEnvironment = {"TAVRIX_PIPE_PATH=" + pipe, "XDG_DATA_HOME=" + data.path()};
  auto service = platform::SpawnProcess(options);
  if (!service.ok()) {
    std::fprintf(stderr, "cannot start the service: %s\n", service.error().c_str());
    return 1;
  }
  protocol::ServiceRequest status;
  status.command = "status";
  if (!wintest::WaitUntil([&] { return wintest::SendRequest(pipe, status).ok(); })) {
    std::fprintf(stderr, "the service never answered on %s\n", pipe.c_str());
    return 1;
  }
  for (int i = 0; i < 20; ++i) (void)wintest::SendRequest(pipe, status);  // warm-up

  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = wintest::SendRequest(pipe, status);
    const auto end = std::chrono::steady_clock::now();
    if (!answer.ok()) {
      std::fprintf(stderr, "round trip %d failed: %s\n", i, answer.error().c_str());
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  service.value()->Terminate(std::chrono::milliseconds(0), std::chrono::seconds(5));
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  std::printf("status round trip through the named pipe (%s), %d rounds\n",
              wintest::UnderWine() ? "under Wine" : "Windows", rounds);
  std::printf("  median %.1f us   p10 %.1f us   p90 %.1f us   min %.1f us   max %.1f us\n", at(0.5),
              at(0.1), at(0.9), micros.front(), micros.back());
  return 0;
}
