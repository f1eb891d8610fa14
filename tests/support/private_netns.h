// The calling thread in a fresh network namespace for the life of one object:
// loopback up and one link "t0" (dummy, or a veth pair where the kernel has
// no dummy links) with 10.0.0.2/24 and 2001:db8::2/64, so gateways 10.0.0.1
// and 2001:db8::1 resolve. Programs started from the thread run inside it.
// Needs root; ok() is false with the reason otherwise.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "child_process.h"

namespace tavrix::test {

class PrivateNetns {
 public:
  PrivateNetns() {
    if (::geteuid() != 0) {
      reason_ = "a private network namespace needs root";
      return;
    }
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
      reason_ = "unshare(CLONE_NEWNET) failed";
      return;
    }
    inside_ = true;
    const bool link =
        Run("ip link set lo up") &&
        (Run("ip link add t0 type dummy 2>/dev/null") ||
         (Run("ip link add t0 type veth peer name t1") && Run("ip link set t1 up"))) &&
        Run("ip link set t0 up") && Run("ip addr add 10.0.0.2/24 dev t0") &&
        Run("ip -6 addr add 2001:db8::2/64 dev t0 nodad");
    ifindex_ = static_cast<int>(::if_nametoindex("t0"));
    if (!link || ifindex_ == 0) reason_ = "the test link could not be set up (ip link add t0)";
  }
  ~PrivateNetns() {
    if (inside_) (void)::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
  }
  PrivateNetns(const PrivateNetns&) = delete;
  PrivateNetns& operator=(const PrivateNetns&) = delete;

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  int ifindex() const { return ifindex_; }  // of t0

  // A shell command inside (a child started here is in this namespace);
  // true when it exits 0. Its output passes through.
  static bool Run(const std::string& command) {
    const ProgramRun run = RunShell(command);
    std::cout << run.out;
    std::cerr << run.err;
    return run.exitCode == 0;
  }
  // The standard output of a shell command inside (its errors pass through).
  static std::string Output(const std::string& command) {
    const ProgramRun run = RunShell(command);
    std::cerr << run.err;
    return run.out;
  }

 private:
  int original_ = -1;
  bool inside_ = false;
  int ifindex_ = 0;
  std::string reason_;
};

}  // namespace tavrix::test
