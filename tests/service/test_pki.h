// A throw-away PKI made once per test program by make_pki.sh.
#pragma once

#include <stdexcept>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace tavrix::test {

// The certificate and key paths all lie in the temporary folder the constructor fills.
struct TestPki {
  TempDir dir;
  std::string ca() const { return dir / "ca.crt"; }
  std::string probeCert() const { return dir / "probe.crt"; }
  std::string probeKey() const { return dir / "probe.key"; }
  std::string serverCert() const { return dir / "server.crt"; }
  std::string serverKey() const { return dir / "server.key"; }

  TestPki() {
    // Arguments are the folder, the server name localhost and two probe names. A run that outlives
    // two minutes exits with -1, which also throws with the script's output.
    const ProgramRun run = RunProgram(std::string(TAVRIX_SERVICE_TEST_DIR) + "/make_pki.sh",
                                      {dir.path(), "localhost", "probe-a.test", "probe-b.test"}, {},
                                      std::chrono::minutes(2));
    if (run.exitCode != 0) throw std::runtime_error("make_pki.sh failed: " + run.out + run.err);
  }

  // The function-local static is built on the first call only, so the script runs once per
  // program. If the constructor throws, the next call tries again.
  static const TestPki& Shared() {
    static const TestPki pki;
    return pki;
  }
};

}  // namespace tavrix::test
