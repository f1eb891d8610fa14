// tavrix_api_simulator: the vendor API on 127.0.0.1 for tests and the demo.
// The first line on standard output is the port it listens on.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "simulator.h"

namespace {

// Serves until SIGTERM or SIGINT, which one thread takes with sigwait; every
// other thread (the server's workers too) has them blocked.
[[noreturn]] void serveUntilSignalled(tavrix::sim::Simulator& sim, sigset_t stopSignals) {
  std::thread([&sim, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Workers may sit in kept-alive connections for seconds; all state is
    // in memory, so there is nothing to wait for.
    sim.stop();
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();
  sim.run();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  tavrix::sim::Options options;
  try {
    options = tavrix::sim::parseOptions(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrix_api_simulator: %s\n%s", e.what(), tavrix::sim::usageText());
    return 2;
  }
  if (options.help) {
    std::fputs(tavrix::sim::usageText(), stdout);
    return 0;
  }
  if (options.dataDir.empty()) options.dataDir = TAVRIX_SIM_DATA_DIR;

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    tavrix::sim::Simulator sim(options);
    const int port = sim.bind();
    if (port <= 0) {
      std::fprintf(stderr, "tavrix_api_simulator: cannot listen on %s:%d\n", options.host.c_str(),
                   options.port);
      return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    if (!options.quiet)
      std::fprintf(stderr, "tavrix_api_simulator: serving %s\n", sim.baseUrl().c_str());
    serveUntilSignalled(sim, stopSignals);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrix_api_simulator: %s\n", e.what());
    return 1;
  }
}
