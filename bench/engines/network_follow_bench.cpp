// The tunnel across a change of network (root only: real OpenVPN in network
// namespaces). Connected with the default route into the tunnel and a route by
// the net gateway, the client's outer link goes down and its default route
// comes back on a second link: the time until a TCP connection through the
// tunnel succeeds again. Target: median of five <= 5 s.
//
// Also: the service's CPU time while a tunnel runs and nothing changes (the
// network watch polls nothing; target ~0 %).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "service_process.h"
#include "test_pki.h"

namespace {

using tavrix::protocol::ServiceRequest;
using tavrix::test::ReadFile;
using tavrix::test::RunCommand;
using tavrix::test::ServiceProcess;
using tavrix::test::TempDir;
using tavrix::test::TestPki;

const std::string kScript = std::string(TAVRIX_SERVICE_TEST_DIR) + "/netns_openvpn.sh";

double NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A TCP connection to the probe host (reached only through the tunnel) from
// this thread, which has entered the client namespace.
bool ProbeHostAnswers() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(443);
  ::inet_pton(AF_INET, "10.215.0.1", &address.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    ok = ::poll(&p, 1, 250) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
         error == 0;
  }
  ::close(fd);
  return ok;
}

// CPU seconds (user + system) of a process so far.
double CpuSeconds(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 15 && in >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct World {
  TempDir work;
  std::string clientNs;
  std::unique_ptr<ServiceProcess> service;
  std::string error;

  World() {
    if (RunCommand(kScript + " check").first != 0) {
      error = "needs root, /dev/net/tun, ip netns and openvpn";
      return;
    }
    auto [code, names] =
        RunCommand(kScript + " up '" + work.path() + "/net' '" + TestPki::Shared().dir.path() +
                   "' '" + TAVRIX_PROBE_HOST_PATH + "' " + std::to_string(::getpid()));
    if (code != 0 || RunCommand(kScript + " link2-up '" + work.path() + "/net'").first != 0) {
      error = "namespace set-up failed";
      return;
    }
    clientNs = names.substr(names.find(' ') + 1, names.find('\n') - names.find(' ') - 1);
    Client("route add default via 10.213.0.1");
    const std::string wrapper = work / "svc";
    tavrix::test::WriteFile(wrapper,
                            "#!/bin/sh\nexec ip netns exec '" + clientNs + "' '" +
                                TAVRIX_SERVICE_BINARY_PATH + "' \"$@\"\n",
                            0755);
    service = std::make_unique<ServiceProcess>(
        work.path(),
        std::map<std::string, std::string>{{"TAVRIX_PROBE_HOST_A", "probe-a.test"},
                                           {"TAVRIX_PROBE_HOST_B", "probe-b.test"},
                                           {"TAVRIX_PROBE_CA_FILE", TestPki::Shared().ca()}},
        wrapper);
    ServiceRequest r;
    r.command = "start";
    r.engine = "openvpn";
    r.ovpn =
        "client\ndev tun\nproto udp\nremote 10.213.0.1 1194\nnobind\nremote-cert-tls server\n"
        "redirect-gateway def1\nroute 10.216.1.0 255.255.255.0 net_gateway\nauth-user-pass\n"
        "verb 3\n<ca>\n" +
        ReadFile(TestPki::Shared().ca()) + "</ca>\n";
    r.username = "tavrix-user";
    r.password = "right-password";
    r.nodeId = 1;
    auto response = tavrix::test::Exchange(service->socketPath(), r);
    if (!response.ok() || !response.value().ok) error = "the tunnel did not come up";
  }
  ~World() {
    if (service) {
      ServiceRequest stop;
      stop.command = "stop";
      (void)tavrix::test::Exchange(service->socketPath(), stop);
    }
    service.reset();
    RunCommand(kScript + " down '" + work.path() + "/net'");
  }
  void Client(const std::string& command) const {
    RunCommand("ip -n '" + clientNs + "' " + command);
  }
};

// True (the run marked skipped) when the world could not be made.
bool Skipped(benchmark::State& state, const World& world) {
  if (world.error.empty()) return false;
  state.SkipWithError(world.error.c_str());
  for (auto _ : state) {
  }
  return true;
}

void BM_TunnelPassesAgainAfterTheNetworkMoves(benchmark::State& state) {
  World world;
  if (Skipped(state, world)) return;
  std::vector<double> seconds;
  // The probing thread lives in the client namespace.
  std::thread([&] {
    const int ns = ::open(("/var/run/netns/" + world.clientNs).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
      state.SkipWithError("cannot enter the client namespace");
      for (auto _ : state) {
      }
      return;
    }
    ::close(ns);
    bool onFirst = true;
    for (auto _ : state) {
      // From one link to the other: the new one's default route, then the
      // old link goes down (its routes with it).
      const char* to = onFirst ? "tvx1" : "tvx0";
      const char* from = onFirst ? "tvx0" : "tvx1";
      const char* gateway = onFirst ? "10.218.0.1" : "10.213.0.1";
      onFirst = !onFirst;
      world.Client(std::string("link set ") + to + " up");
      const double moved = NowSeconds();
      world.Client(std::string("route replace default via ") + gateway + " dev " + to);
      world.Client(std::string("link set ") + from + " down");
      double passed = 0;
      while (NowSeconds() - moved < 30) {
        if (ProbeHostAnswers()) {
          passed = NowSeconds();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (passed == 0) {
        state.SkipWithError("the tunnel did not pass again within 30 s");
        break;
      }
      state.SetIterationTime(passed - moved);
      seconds.push_back(passed - moved);
    }
  }).join();
  if (!seconds.empty()) {
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_s"] = seconds[seconds.size() / 2];
    state.counters["max_s"] = seconds.back();
  }
}
BENCHMARK(BM_TunnelPassesAgainAfterTheNetworkMoves)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(1);

void BM_ServiceCpuWhileNothingChanges(benchmark::State& state) {
  World world;
  if (Skipped(state, world)) return;
  const pid_t pid = world.service->pid();
  // The wrapper execs the service: the pid is the service's own.
  for (auto _ : state) {
    const double cpuBefore = CpuSeconds(pid);
    const double before = NowSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double percent = (CpuSeconds(pid) - cpuBefore) / (NowSeconds() - before) * 100;
    state.SetIterationTime(percent / 100);
    state.counters["cpu_percent"] = percent;
  }
}
BENCHMARK(BM_ServiceCpuWhileNothingChanges)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
