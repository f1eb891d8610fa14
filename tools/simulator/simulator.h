// The vendor API simulator: every endpoint the client calls, answered from
// in-memory state with the API's envelope, plus the log service's tracking
// endpoint, the routing tables, the web pages and logos the client opens, and
// control endpoints for tests (docs/simulator.md).
#pragma once

#include <memory>
#include <string>

#include "options.h"

namespace tavrix::sim {

class Simulator {
 public:
  explicit Simulator(
      Options options);  // throws when the tables or the OpenVPN files cannot be read
  ~Simulator();
  // Binds (port 0 picks a free one) and returns the port, or -1.
  int bind();
  void run();  // serves until stop()
  void stop();
  std::string baseUrl() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrix::sim
