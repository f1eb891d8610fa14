// Runs a ProbeServer until killed: probe_host <cert> <key> <address> <port>
// [status-a] [status-b]. Prints "ready" once it listens.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe_server.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s cert key address port [status-a] [status-b]\n", argv[0]);
    return 2;
  }
  tavrix::test::ProbeServer server(argv[1], argv[2]);
  if (!server.valid()) return 1;
  if (argc > 5) server.statusA = std::atoi(argv[5]);
  if (argc > 6) server.statusB = std::atoi(argv[6]);
  if (server.Start(argv[3], std::atoi(argv[4])) <= 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
