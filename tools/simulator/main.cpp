// tavrix_api_simulator: the vendor API on 127.0.0.1 for tests and the demo.
// The first line on standard output is the port it listens on.
#include "simulator.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: tavrix_api_simulator [--port N] [--host ADDR] [--data-dir DIR] [--fault JSON]...\n"
               "                            [--paid-after N] [--no-pc-plans] [--ovpn-file FILE]\n"
               "                            [--verify-code CODE] [--quiet]\n"
               "  --port 0 (the default) picks a free port; the port is printed on the first line.\n");
}

}  // namespace

int main(int argc, char** argv) {
  tavrix::sim::Options options;
  options.dataDir = TAVRIX_SIM_DATA_DIR;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (a == "--port") options.port = std::stoi(next());
      else if (a == "--host") options.host = next();
      else if (a == "--data-dir") options.dataDir = next();
      else if (a == "--fault") options.faults.push_back(tavrix::sim::Fault::fromJson(nlohmann::json::parse(next())));
      else if (a == "--paid-after") options.paidAfter = std::stoi(next());
      else if (a == "--no-pc-plans") options.noPcPlans = true;
      else if (a == "--ovpn-file") options.ovpnFile = next();
      else if (a == "--verify-code") options.verifyCode = next();
      else if (a == "--quiet") options.quiet = true;
      else if (a == "--help" || a == "-h") {
        usage();
        return 0;
      } else {
        throw std::invalid_argument("unknown option " + a);
      }
    }
    if (options.port < 0 || options.port > 65535) throw std::invalid_argument("--port must be 0..65535");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrix_api_simulator: %s\n", e.what());
    usage();
    return 2;
  }

  // SIGTERM and SIGINT are taken by one thread with sigwait; every other
  // thread (the server's workers too) has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    tavrix::sim::Simulator sim(options);
    const int port = sim.bind();
    if (port <= 0) {
      std::fprintf(stderr, "tavrix_api_simulator: cannot listen on %s:%d\n", options.host.c_str(), options.port);
      return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    if (!options.quiet) std::fprintf(stderr, "tavrix_api_simulator: serving %s\n", sim.baseUrl().c_str());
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
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrix_api_simulator: %s\n", e.what());
    return 1;
  }
}
