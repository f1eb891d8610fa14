// Connect overhead: the time from the engine writing its success marker to the
// client holding the service's "connected" answer. Target: median <= 50 ms,
// probe request excluded (a 500 ms log poll alone would add ~250 ms on average).
//
//  - fake OpenVPN, route-nopull (no probes): marker time written by the engine
//  - fake sing-box (always probes a local HTTPS host): the same, probe included
//  - the probe pass itself against the local HTTPS host
//  - real OpenVPN in network namespaces (root only), route-nopull: marker time
//    = when this program sees "Initialization Sequence Completed" in the log
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "probe_server.h"
#include "probes.h"
#include "service_process.h"
#include "test_pki.h"

namespace {

using tavrix::protocol::ServiceRequest;
using tavrix::test::CopyExecutable;
using tavrix::test::RunCommand;
using tavrix::test::ServiceProcess;
using tavrix::test::TempDir;
using tavrix::test::TestPki;

double NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

ServiceRequest Command(const std::string& command) {
  ServiceRequest r;
  r.command = command;
  return r;
}

// The service with fake engines next to it and a local probe host.
struct FakeSetup {
  TempDir root;
  std::string serviceDir = root / "svc";
  std::string control = root / "control";
  std::string mark = root / "mark";
  tavrix::test::ProbeServer probe{TestPki::Shared().probeCert(), TestPki::Shared().probeKey()};
  std::unique_ptr<ServiceProcess> service;

  FakeSetup() {
    probe.Start("127.0.0.1");
    ::mkdir(serviceDir.c_str(), 0755);
    ::mkdir((serviceDir + "/openvpn").c_str(), 0755);
    ::mkdir((serviceDir + "/openvpn/bin").c_str(), 0755);
    ::mkdir((serviceDir + "/sing-box").c_str(), 0755);
    CopyExecutable(TAVRIX_SERVICE_BINARY_PATH, serviceDir + "/TavrixVpnSvc");
    CopyExecutable(TAVRIX_FAKE_ENGINE_PATH, serviceDir + "/openvpn/bin/openvpn");
    CopyExecutable(TAVRIX_FAKE_ENGINE_PATH, serviceDir + "/sing-box/sing-box");
    tavrix::test::WriteFile(control, "mark=" + mark + "\n");
    service = std::make_unique<ServiceProcess>(
        root.path(),
        std::map<std::string, std::string>{{"TAVRIX_PROBE_HOST_A", "localhost"},
                                           {"TAVRIX_PROBE_HOST_B", "127.0.0.1"},
                                           {"TAVRIX_PROBE_PORT", std::to_string(probe.port())},
                                           {"TAVRIX_PROBE_CA_FILE", TestPki::Shared().ca()},
                                           {"FAKE_ENGINE_CONTROL", control}},
        serviceDir + "/TavrixVpnSvc");
  }
  ~FakeSetup() {
    if (service) (void)tavrix::test::Exchange(service->socketPath(), Command("stop"));
  }

  // One start; the seconds from the engine's marker to the answer, or < 0.
  double MeasureStart(const ServiceRequest& request) {
    ::unlink(mark.c_str());
    auto response = tavrix::test::Exchange(service->socketPath(), request);
    const double answered = NowSeconds();
    if (!response.ok() || !response.value().ok) return -1;
    std::ifstream in(mark);
    long long markedNs = 0;
    if (!(in >> markedNs)) return -1;
    return answered - static_cast<double>(markedNs) / 1e9;
  }
};

// Per-start figures (the reported time is the mean of a repetition's starts,
// which one start delayed by a busy machine moves a lot).
void ReportStarts(benchmark::State& state, std::vector<double> seconds) {
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_ms"] = seconds[seconds.size() / 2] * 1000;
  state.counters["p90_ms"] = seconds[seconds.size() * 9 / 10] * 1000;
  state.counters["max_ms"] = seconds.back() * 1000;
}

void RunFakeStarts(benchmark::State& state, const ServiceRequest& request) {
  FakeSetup setup;
  std::vector<double> starts;
  for (auto _ : state) {
    const double overhead = setup.MeasureStart(request);
    if (overhead < 0) {
      state.SkipWithError("start failed");
      break;
    }
    state.SetIterationTime(overhead);
    starts.push_back(overhead);
    (void)tavrix::test::Exchange(setup.service->socketPath(), Command("stop"));
  }
  ReportStarts(state, starts);
}

void BM_FakeOpenVpnMarkerToAnswer(benchmark::State& state) {
  ServiceRequest r = Command("start");
  r.engine = "openvpn";
  r.ovpn = "client\ndev tun\nroute-nopull\nauth-user-pass\n";
  r.username = "u";
  r.password = "p";
  RunFakeStarts(state, r);
}
BENCHMARK(BM_FakeOpenVpnMarkerToAnswer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3);

void BM_FakeSingBoxMarkerToAnswerWithProbe(benchmark::State& state) {
  ServiceRequest r = Command("start");
  r.engine = "sing_box";
  r.config = R"({"inbounds": [{"type": "tun"}], "outbounds": [{"type": "direct"}]})";
  RunFakeStarts(state, r);
}
BENCHMARK(BM_FakeSingBoxMarkerToAnswerWithProbe)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3);

void BM_ProbeTunnelLocalHost(benchmark::State& state) {
  tavrix::test::ProbeServer probe(TestPki::Shared().probeCert(), TestPki::Shared().probeKey());
  probe.Start("127.0.0.1");
  tavrix::service::ProbeSettings settings;
  settings.hostA = "localhost";
  settings.hostB = "127.0.0.1";
  settings.port = probe.port();
  settings.caFile = TestPki::Shared().ca();
  for (auto _ : state) {
    if (!tavrix::service::ProbeTunnel(settings)) {
      state.SkipWithError("probe failed");
      break;
    }
  }
}
BENCHMARK(BM_ProbeTunnelLocalHost)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

// ---- real OpenVPN in network namespaces

// Watches a log for a marker from another thread and notes when it appears.
class MarkerWatch {
 public:
  MarkerWatch(const std::string& folder, const std::string& path, const std::string& marker)
      : path_(path), marker_(marker), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_CREATE);
    thread_ = std::thread([this] { Loop(); });
  }
  ~MarkerWatch() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  double seenAt() const { return seenAt_.load(); }

 private:
  void Loop() {
    char buffer[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        while (::read(fd_, buffer, sizeof buffer) > 0) {
        }
      }
      if (seenAt_.load() == 0 && tavrix::test::ReadFile(path_).find(marker_) != std::string::npos) {
        seenAt_ = NowSeconds();
      }
    }
  }
  std::string path_;
  std::string marker_;
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<double> seenAt_{0};
  std::thread thread_;
};

void BM_RealOpenVpnMarkerToAnswer(benchmark::State& state) {
  const std::string script = std::string(TAVRIX_SERVICE_TEST_DIR) + "/netns_openvpn.sh";
  if (RunCommand(script + " check").first != 0) {
    state.SkipWithError("needs root, /dev/net/tun, ip netns and openvpn");
    for (auto _ : state) {
    }
    return;
  }
  TempDir work;
  auto [code, names] =
      RunCommand(script + " up '" + work.path() + "/net' '" + TestPki::Shared().dir.path() + "' '" +
                 TAVRIX_PROBE_HOST_PATH + "' " + std::to_string(::getpid()));
  if (code != 0) {
    state.SkipWithError("namespace set-up failed");
    for (auto _ : state) {
    }
    return;
  }
  const std::string clientNs =
      names.substr(names.find(' ') + 1, names.find('\n') - names.find(' ') - 1);
  const std::string wrapper = work / "svc";
  tavrix::test::WriteFile(wrapper,
                          "#!/bin/sh\nexec ip netns exec '" + clientNs + "' '" +
                              TAVRIX_SERVICE_BINARY_PATH + "' \"$@\"\n",
                          0755);
  {
    ServiceProcess service(work.path(), {}, wrapper);
    ServiceRequest r = Command("start");
    r.ovpn =
        "client\ndev tun\nproto udp\nremote 10.213.0.1 1194\nnobind\nroute-nopull\n"
        "remote-cert-tls server\nauth-user-pass\nverb 3\n<ca>\n" +
        tavrix::test::ReadFile(TestPki::Shared().ca()) + "</ca>\n";
    r.username = "tavrix-user";
    r.password = "right-password";
    const std::string runtime = service.runtimeDir();
    std::vector<double> starts;
    for (auto _ : state) {
      double overhead = -1;
      {
        // The previous start's log still holds the marker; the service deletes
        // it too, but the watch must not see the old one first.
        ::unlink((runtime + "/openvpn.log").c_str());
        MarkerWatch watch(runtime, runtime + "/openvpn.log", "Initialization Sequence Completed");
        auto response = tavrix::test::Exchange(service.socketPath(), r);
        const double answered = NowSeconds();
        if (response.ok() && response.value().ok && watch.seenAt() > 0)
          overhead = answered - watch.seenAt();
      }
      (void)tavrix::test::Exchange(service.socketPath(), Command("stop"));
      if (overhead < 0) {
        state.SkipWithError("start failed");
        break;
      }
      state.SetIterationTime(std::max(overhead, 0.0));
      starts.push_back(std::max(overhead, 0.0));
    }
    ReportStarts(state, starts);
  }
  RunCommand(script + " down '" + work.path() + "/net'");
}
BENCHMARK(BM_RealOpenVpnMarkerToAnswer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
