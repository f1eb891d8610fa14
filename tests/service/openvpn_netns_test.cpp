// Real OpenVPN end to end: an OpenVPN 2.6 server with a throw-away PKI in one
// network namespace, the real service (console mode) and its client engine in
// another, and an HTTPS probe host reachable only through the tunnel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "response_printer.h"
#include "service_process.h"
#include "test_pki.h"

namespace tavrix::test {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;

const std::string kScript = std::string(TAVRIX_SERVICE_TEST_DIR) + "/netns_openvpn.sh";

// The client namespace's default route via the server side (the "net
// gateway") for one test: the suite's other tests expect none.
struct ClientDefaultRoute {
  explicit ClientDefaultRoute(std::string ns) : ns_(std::move(ns)) {
    RunCommand("ip -n '" + ns_ + "' route add default via 10.213.0.1");
  }
  ~ClientDefaultRoute() { RunCommand("ip -n '" + ns_ + "' route del default"); }
  ClientDefaultRoute(const ClientDefaultRoute&) = delete;
  ClientDefaultRoute& operator=(const ClientDefaultRoute&) = delete;
  std::string ns_;
};

class OpenVpnNetnsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto [code, why] = RunCommand(kScript + " check");
    if (code != 0) {
      skipReason_ = new std::string(why);
      return;
    }
    work_ = new TempDir();
    auto [upCode, names] =
        RunCommand(kScript + " up '" + work_->path() + "/net' '" + TestPki::Shared().dir.path() +
                   "' '" + TAVRIX_PROBE_HOST_PATH + "' " + std::to_string(::getpid()));
    if (upCode != 0) {
      setupError_ = new std::string(names);
      return;
    }
    const auto space = names.find(' ');
    serverNs_ = new std::string(names.substr(0, space));
    clientNs_ = new std::string(names.substr(space + 1, names.find('\n') - space - 1));
  }

  static void TearDownTestSuite() {
    if (work_ != nullptr) RunCommand(kScript + " down '" + work_->path() + "/net'");
    delete work_;
    work_ = nullptr;
  }

  void SetUp() override {
    if (skipReason_ != nullptr)
      GTEST_SKIP() << "real OpenVPN in namespaces skipped: " << *skipReason_;
    ASSERT_EQ(setupError_, nullptr) << *setupError_;
    // The service runs inside the client namespace (and sees its hosts file).
    wrapper_ = root_ / "svc-in-netns";
    WriteFile(wrapper_,
              "#!/bin/sh\nexec ip netns exec '" + *clientNs_ + "' '" + TAVRIX_SERVICE_BINARY_PATH +
                  "' \"$@\"\n",
              0755);
  }

  void TearDown() override {
    if (service_) (void)Exchange(service_->socketPath(), Request("stop"));
    service_.reset();
  }

  void StartService(const std::string& hostA = "probe-a.test",
                    const std::string& hostB = "probe-b.test") {
    service_ = std::make_unique<ServiceProcess>(
        root_.path(),
        std::map<std::string, std::string>{{"TAVRIX_PROBE_HOST_A", hostA},
                                           {"TAVRIX_PROBE_HOST_B", hostB},
                                           {"TAVRIX_PROBE_CA_FILE", TestPki::Shared().ca()},
                                           {"TAVRIX_ENGINE_WAIT_MS", "30000"}},
        wrapper_);
  }

  static ServiceRequest Request(const std::string& command) {
    ServiceRequest r;
    r.command = command;
    return r;
  }

  // A profile shaped like the vendor's: inline CA, auth-user-pass, CR LF ends.
  static ServiceRequest Start(const std::string& password, const std::string& extra = "") {
    std::string profile =
        "client\r\ndev tun\r\nproto udp\r\nremote 10.213.0.1 1194\r\nnobind\r\npersist-key\r\n"
        "remote-cert-tls server\r\nauth-user-pass\r\nverb 3\r\n" +
        extra + "<ca>\r\n" + ReadFile(TestPki::Shared().ca()) + "</ca>\r\n";
    ServiceRequest r = Request("start");
    r.engine = "openvpn";
    r.ovpn = profile;
    r.username = "tavrix-user";
    r.password = password;
    r.nodeId = 42;
    r.nodeName = "netns";
    return r;
  }

  ServiceResponse Send(const ServiceRequest& request) {
    auto r = Exchange(service_->socketPath(), request);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : ServiceResponse{};
  }

  std::string InClient(const std::string& command) {
    return RunCommand("ip netns exec '" + *clientNs_ + "' " + command).second;
  }
  // A TCP connection to the probe host, which only the tunnel reaches.
  bool ProbeHostAnswers() {
    return RunCommand("ip netns exec '" + *clientNs_ +
                      "' timeout 2 bash -c ': > /dev/tcp/10.215.0.1/443'")
               .first == 0;
  }
  bool TunnelDevicePresent() {
    return InClient("ip -o link show").find("tun") != std::string::npos;
  }
  // Processes in the client namespace other than the service itself.
  std::string Engines() {
    std::string others;
    for (const auto& line : Lines(RunCommand("ip netns pids '" + *clientNs_ + "'").second)) {
      if (line != std::to_string(service_->pid())) others += ReadFile("/proc/" + line + "/comm");
    }
    return others;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  std::string Runtime(const std::string& name) const { return service_->runtimeDir() + "/" + name; }

  static inline std::string* skipReason_ = nullptr;
  static inline std::string* setupError_ = nullptr;
  static inline TempDir* work_ = nullptr;
  static inline std::string* serverNs_ = nullptr;
  static inline std::string* clientNs_ = nullptr;

  TempDir root_;
  std::string wrapper_;
  std::unique_ptr<ServiceProcess> service_;
};

TEST_F(OpenVpnNetnsTest, ConnectsAfterTheProbesAndStopTakesTheTunnelDown) {
  StartService();
  // Without the tunnel the probe host cannot be reached.
  EXPECT_NE(InClient("ip route get 10.215.0.1").find("unreachable"), std::string::npos);

  ServiceResponse r = Send(Start("right-password"));
  ASSERT_EQ(r, (ServiceResponse{true, "connected", "OpenVPN connected."})) << r.message;
  EXPECT_EQ(Send(Request("status")).status, "connected");
  EXPECT_TRUE(TunnelDevicePresent());
  EXPECT_NE(InClient("ip route get 10.215.0.1").find("tun"), std::string::npos);
  EXPECT_EQ(ReadFile(Runtime("auth-console.txt")), "tavrix-user\nright-password\n");
  EXPECT_EQ(ReadFile(Runtime("openvpn.log")).find("right-password"), std::string::npos);

  EXPECT_EQ(Send(Request("stop")), (ServiceResponse{true, "disconnected", "VPN stopped."}));
  for (const char* gone : {"auth-console.txt", "current-console.ovpn", "vpn.pid"}) {
    EXPECT_FALSE(FileExists(Runtime(gone))) << gone;
  }
  EXPECT_TRUE(WaitUntil([&] { return !TunnelDevicePresent(); }));
  EXPECT_EQ(Engines(), "");
  EXPECT_EQ(Send(Request("status")).status, "disconnected");
}

TEST_F(OpenVpnNetnsTest, RouteNopullConnectsWithoutProbeTraffic) {
  // The probe hosts point nowhere: reaching "connected" shows no probe ran.
  StartService("dead-a.test", "dead-b.test");
  ServiceResponse r = Send(Start("right-password", "route-nopull\r\n"));
  ASSERT_EQ(r, (ServiceResponse{true, "connected", "OpenVPN connected."})) << r.message;
  EXPECT_TRUE(TunnelDevicePresent());
  EXPECT_NE(InClient("ip route get 10.215.0.1").find("unreachable"), std::string::npos);
}

// OpenVPN repeats a host name it cannot resolve in its log; a name that reads
// like the success marker makes nobody "connected".
TEST_F(OpenVpnNetnsTest, MarkerInAHostNameIsNoConnection) {
  StartService();
  ServiceRequest start = Start("right-password", "route-nopull\r\n");
  start.ovpn =
      "client\r\ndev tun\r\nroute-nopull\r\nauth-user-pass\r\nverb 3\r\n"
      "remote \"Initialization Sequence Completed\" 1194\r\n"
      "resolv-retry 0\r\n<ca>\r\n" +
      ReadFile(TestPki::Shared().ca()) + "</ca>\r\n";
  ServiceResponse r = Send(start);
  EXPECT_EQ(r.status, "error") << r.message;
  EXPECT_EQ(Send(Request("status")).status, "disconnected");
  EXPECT_FALSE(TunnelDevicePresent());
}

TEST_F(OpenVpnNetnsTest, WrongPasswordEndsOnAuthFailedWithTheLogTail) {
  StartService();
  ServiceResponse r = Send(Start("wrong-password"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, "error");
  // Either the failure marker or the engine's own exit after it ends the wait;
  // both answers carry the log lines that show the refusal.
  EXPECT_NE(r.message.find("AUTH_FAILED"), std::string::npos) << r.message;
  EXPECT_EQ(r.message.find("wrong-password"), std::string::npos);
  EXPECT_EQ(Engines(), "");
  EXPECT_FALSE(FileExists(Runtime("auth-console.txt")));
  EXPECT_EQ(Send(Request("status")).status, "disconnected");
}

TEST_F(OpenVpnNetnsTest, UnreachableProbeHostsFailTheStartAndLeaveNoEngine) {
  StartService("dead-a.test", "dead-b.test");
  ServiceResponse r = Send(Start("right-password"));
  EXPECT_EQ(r, (ServiceResponse{false, "error",
                                "OpenVPN started, but tunnel connectivity checks failed."}));
  EXPECT_EQ(Engines(), "");
  EXPECT_TRUE(WaitUntil([&] { return !TunnelDevicePresent(); }));
  for (const char* gone : {"auth-console.txt", "current-console.ovpn", "vpn.pid"}) {
    EXPECT_FALSE(FileExists(Runtime(gone))) << gone;
  }
}

// The split routes of a smart profile never reach the engine: the service lays
// them itself (by the net gateway while the engine connects, on the tunnel
// device once it is up) and takes back exactly what it laid, after a stop and
// after being killed; a route the user laid by hand stays.
TEST_F(OpenVpnNetnsTest, SplitRoutesAreLaidByTheServiceAndTakenBack) {
  const ClientDefaultRoute defaultRoute(*clientNs_);
  InClient("ip route add 10.217.0.0/16 via 10.213.0.1");  // the user's own
  struct Cleanup {
    std::string ns;
    ~Cleanup() { RunCommand("ip -n '" + ns + "' route del 10.217.0.0/16"); }
  } cleanup{*clientNs_};
  StartService();
  const std::string routes =
      "route 10.216.1.0 255.255.255.0 net_gateway\r\n"
      "route 10.216.2.0 255.255.255.0 vpn_gateway\r\n"
      "route 10.217.0.0 255.255.0.0 net_gateway\r\n"
      "route 203.0.113.7 255.255.255.255 net_gateway\r\n";
  ServiceResponse r = Send(Start("right-password", routes));
  ASSERT_EQ(r, (ServiceResponse{true, "connected", "OpenVPN connected."})) << r.message;
  EXPECT_EQ(ReadFile(Runtime("current-console.ovpn")).find("10.216"), std::string::npos);
  EXPECT_NE(InClient("ip route get 10.216.1.5").find("via 10.213.0.1 dev tvx0"), std::string::npos);
  EXPECT_NE(InClient("ip route get 203.0.113.7").find("via 10.213.0.1 dev tvx0"),
            std::string::npos);
  EXPECT_NE(InClient("ip route get 10.216.2.5").find("dev tun"), std::string::npos);
  const std::string ours = InClient("ip route show proto 77");
  EXPECT_NE(ours.find("10.216.1.0/24"), std::string::npos) << ours;
  EXPECT_NE(ours.find("10.216.2.0/24"), std::string::npos) << ours;
  EXPECT_EQ(ours.find("10.217.0.0/16"), std::string::npos) << ours;

  EXPECT_EQ(Send(Request("stop")).message, "VPN stopped.");
  EXPECT_EQ(InClient("ip route show proto 77"), "");
  EXPECT_NE(InClient("ip route show").find("10.217.0.0/16"), std::string::npos);

  // A service killed while connected takes its routes back when it starts again.
  ASSERT_TRUE(Send(Start("right-password", routes)).ok);
  ASSERT_NE(InClient("ip route show proto 77"), "");
  ::kill(service_->pid(), SIGKILL);
  service_.reset();
  StartService();
  EXPECT_EQ(InClient("ip route show proto 77"), "");
  EXPECT_NE(InClient("ip route show").find("10.217.0.0/16"), std::string::npos);
  EXPECT_EQ(Send(Request("stop")).message, "VPN stopped.");  // ends the engine left behind
  EXPECT_TRUE(WaitUntil([&] { return Engines().empty(); }));
}

// While the default route goes into a tunnel that carries no IPv6, IPv6 does
// not leave beside it: nothing reaches a host on the outer link's IPv6 path,
// the link's own network still does, and the block goes with the tunnel.
TEST_F(OpenVpnNetnsTest, NoIpv6LeavesBesideATunnelWithoutIpv6) {
  const std::string srv = *serverNs_;
  const std::string cli = *clientNs_;
  for (const std::string& command :
       {"ip -n '" + srv + "' -6 addr add fd00:213::1/64 dev tvx0 nodad",
        "ip -n '" + cli + "' -6 addr add fd00:213::2/64 dev tvx0 nodad",
        "ip -n '" + srv + "' -6 addr add fd00:215::1/128 dev lo",
        "ip -n '" + cli + "' -6 route add default via fd00:213::1",
        "ip -n '" + cli + "' route add default via 10.213.0.1"}) {
    ASSERT_EQ(RunCommand(command).first, 0) << command;
  }
  struct Cleanup {
    std::string srv, cli;
    ~Cleanup() {
      RunCommand("ip -n '" + cli + "' route del default");
      RunCommand("ip -n '" + cli + "' -6 route del default");
      RunCommand("ip -n '" + srv + "' -6 addr del fd00:215::1/128 dev lo");
      RunCommand("ip -n '" + cli + "' -6 addr del fd00:213::2/64 dev tvx0");
      RunCommand("ip -n '" + srv + "' -6 addr del fd00:213::1/64 dev tvx0");
    }
  } cleanup{srv, cli};
  // Packets to the IPv6 host seen on the server's end of the outer link while
  // the client sends three datagrams to it.
  // Packets to the IPv6 host seen on the server's end of the outer link after
  // the client sent three datagrams to it: waited for until some show when
  // `expectSome`, else for two seconds.
  auto leaked = [&](bool expectSome) {
    const std::string capture = root_ / "ipv6.pcap";
    RunCommand("rm -f '" + capture + "'; (ip netns exec '" + srv +
               "' timeout 15 tcpdump -i tvx0 -nn -U -w '" + capture +
               "' ip6 and dst host fd00:215::1 >/dev/null 2>&1 &)");
    // tcpdump makes its file once it captures.
    WaitUntil([&] { return FileExists(capture); }, 5000);
    ::usleep(300 * 1000);
    for (int i = 0; i < 3; ++i) {
      RunCommand("ip netns exec '" + cli +
                 "' bash -c 'echo leak > /dev/udp/fd00:215::1/9' >/dev/null 2>&1");
    }
    auto count = [&] {
      const auto [code, text] = RunCommand("tcpdump -nn -r '" + capture + "' 2>/dev/null | wc -l");
      return code == 0 ? std::atoi(text.c_str()) : -1;
    };
    if (expectSome) {
      WaitUntil([&] { return count() > 0; }, 8000);
    } else {
      ::sleep(2);
    }
    const int seen = count();
    RunCommand("pkill -f 'tcpdump -i tvx0 -nn -U -w " + capture + "'");
    return seen;
  };
  ASSERT_GT(leaked(true), 0) << "the IPv6 path works before the tunnel";

  StartService();
  ServiceResponse r = Send(Start("right-password", "redirect-gateway def1\r\n"));
  ASSERT_TRUE(r.ok) << r.message;
  const std::string blocked = InClient("ip -6 route get fd00:215::1");
  EXPECT_TRUE(blocked.find("unreachable") != std::string::npos ||
              blocked.find("No route to host") != std::string::npos)
      << blocked << InClient("ip -6 route show");
  EXPECT_NE(InClient("ip -6 route get fd00:213::1").find("dev tvx0"), std::string::npos);
  EXPECT_EQ(leaked(false), 0);

  EXPECT_EQ(Send(Request("stop")).message, "VPN stopped.");
  EXPECT_EQ(InClient("ip -6 route show proto 77"), "");
  EXPECT_NE(InClient("ip -6 route get fd00:215::1").find("dev tvx0"), std::string::npos);
}

// An engine killed while connected leaves nothing: its host route to the
// server, laid beside the tunnel, is found in the kernel and taken back with
// the service's own routes; the machine's default route stays.
TEST_F(OpenVpnNetnsTest, AKilledEngineLeavesNoRouteBehind) {
  const ClientDefaultRoute defaultRoute(*clientNs_);
  StartService();
  ServiceResponse r = Send(Start("right-password",
                                 "redirect-gateway def1\r\n"
                                 "route 10.216.1.0 255.255.255.0 net_gateway\r\n"));
  ASSERT_TRUE(r.ok) << r.message;
  const std::string ours = InClient("ip route show proto 77");
  EXPECT_NE(ours.find("10.213.0.1 via 10.213.0.1"), std::string::npos) << ours;
  EXPECT_NE(ours.find("10.216.1.0/24"), std::string::npos) << ours;

  const pid_t engine = static_cast<pid_t>(std::atoi(ReadFile(Runtime("vpn.pid")).c_str()));
  ASSERT_GT(engine, 0);
  ::kill(engine, SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return Send(Request("status")).status == "disconnected"; }));
  EXPECT_EQ(InClient("ip route show proto 77"), "");
  EXPECT_EQ(InClient("ip route show 10.213.0.1/32"), "");
  EXPECT_NE(InClient("ip route show default").find("via 10.213.0.1"), std::string::npos);
}

// A second network between the two namespaces ("tvx1", 10.218.0.0/30) for
// one test; the first link is brought back up and the client's default route
// restored when it ends.
struct SecondLink {
  SecondLink(std::string work, std::string ns) : work_(std::move(work)), ns_(std::move(ns)) {
    RunCommand(kScript + " link2-up '" + work_ + "'");
  }
  ~SecondLink() {
    RunCommand(kScript + " link2-down '" + work_ + "'");
    RunCommand("ip -n '" + ns_ + "' link set tvx0 up");
    RunCommand("ip -n '" + ns_ + "' route replace default via 10.213.0.1");
  }
  SecondLink(const SecondLink&) = delete;
  SecondLink& operator=(const SecondLink&) = delete;
  std::string work_;
  std::string ns_;
};

constexpr char kFollowedProfile[] =
    "redirect-gateway def1\r\nroute 10.216.1.0 255.255.255.0 net_gateway\r\n";

// A laptop moving to another network: the old link goes down and the default
// route comes back on a second one. The routes around the tunnel follow it,
// the engine reconnects over it, and traffic passes through the tunnel again.
TEST_F(OpenVpnNetnsTest, TheTunnelFollowsTheDefaultRouteToAnotherNetwork) {
  const ClientDefaultRoute defaultRoute(*clientNs_);
  const SecondLink second(work_->path() + "/net", *clientNs_);
  StartService();
  ServiceResponse r = Send(Start("right-password", kFollowedProfile));
  ASSERT_TRUE(r.ok) << r.message;
  const auto tunnelPasses = [&] { return ProbeHostAnswers(); };
  ASSERT_TRUE(tunnelPasses());

  InClient("ip link set tvx0 down");
  InClient("ip route replace default via 10.218.0.1");
  EXPECT_TRUE(WaitUntil([&] { return Send(Request("status")).status == "reconnecting"; }, 10000));
  EXPECT_TRUE(WaitUntil(tunnelPasses, 20000));
  EXPECT_TRUE(WaitUntil([&] { return Send(Request("status")).status == "connected"; }, 10000));
  // The direct route and the route to the VPN server go by the new gateway.
  EXPECT_NE(InClient("ip route get 10.216.1.5").find("via 10.218.0.1 dev tvx1"), std::string::npos);
  const std::string ours = InClient("ip route show proto 77");
  EXPECT_NE(ours.find("10.213.0.1 via 10.218.0.1 dev tvx1"), std::string::npos) << ours;
  EXPECT_EQ(ours.find("via 10.213.0.1"), std::string::npos) << ours;
  EXPECT_NE(service_->serviceLog().find("The network under the tunnel moved"), std::string::npos);
  // The journal holds each route once, in its new form.
  const std::string journal = ReadFile(Runtime("routes.journal"));
  EXPECT_EQ(journal.find("via 10.213.0.1 "), std::string::npos) << journal;
  EXPECT_NE(journal.find("route4 10.216.1.0/24 via 10.218.0.1 "), std::string::npos) << journal;
  EXPECT_EQ(journal.find("10.216.1.0/24"), journal.rfind("10.216.1.0/24")) << journal;

  EXPECT_EQ(Send(Request("stop")).message, "VPN stopped.");
  EXPECT_EQ(InClient("ip route show proto 77"), "");
  EXPECT_EQ(InClient("ip route show").find("via 10.213.0.1"), std::string::npos);
}

// The network goes away under the tunnel and comes back: meanwhile the status
// is reconnecting and nothing meant for the local network goes into the
// tunnel; once it is back the engine reconnects at once.
TEST_F(OpenVpnNetnsTest, ANetworkThatGoesAwayAndComesBackReconnects) {
  const ClientDefaultRoute defaultRoute(*clientNs_);
  const SecondLink restore(work_->path() + "/net", *clientNs_);
  StartService();
  ServiceResponse r = Send(Start("right-password", kFollowedProfile));
  ASSERT_TRUE(r.ok) << r.message;

  InClient("ip link set tvx0 down");
  EXPECT_TRUE(WaitUntil([&] { return Send(Request("status")).status == "reconnecting"; }, 10000));
  EXPECT_EQ(Send(Request("status")).message, "The network is gone; the tunnel comes back with it.");
  EXPECT_NE(InClient("ip route show proto 77").find("unreachable 10.216.1.0/24"),
            std::string::npos);
  // Not into the tunnel: the kernel refuses the local network's address.
  EXPECT_NE(InClient("ip route get 10.216.1.5 2>&1").find("No route to host"), std::string::npos);

  InClient("ip link set tvx0 up");
  InClient("ip route replace default via 10.213.0.1");
  EXPECT_TRUE(WaitUntil([&] { return Send(Request("status")).status == "connected"; }, 20000));
  EXPECT_NE(InClient("ip route get 10.216.1.5").find("via 10.213.0.1 dev tvx0"), std::string::npos);
  EXPECT_TRUE(ProbeHostAnswers());
  EXPECT_NE(service_->serviceLog().find("The network under the tunnel is back"), std::string::npos);
  EXPECT_EQ(Send(Request("stop")).message, "VPN stopped.");
  EXPECT_EQ(InClient("ip route show proto 77"), "");
}

// "redirect-gateway" without def1 replaces the default route by one into the
// tunnel: the network under it is still there, so nothing is moved, nothing
// reconnects and the direct route keeps its gateway.
TEST_F(OpenVpnNetnsTest, ATunnelThatTakesTheDefaultRouteIsNoNetworkChange) {
  const ClientDefaultRoute defaultRoute(*clientNs_);
  StartService();
  ServiceResponse r = Send(Start(
      "right-password", "redirect-gateway\r\nroute 10.216.1.0 255.255.255.0 net_gateway\r\n"));
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_NE(InClient("ip route show default").find("dev tun"), std::string::npos);
  // Quiet for well past the watch's settling time.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2000)) {
    ASSERT_EQ(Send(Request("status")).status, "connected");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_NE(InClient("ip route get 10.216.1.5").find("via 10.213.0.1 dev tvx0"), std::string::npos);
  EXPECT_TRUE(ProbeHostAnswers());
  EXPECT_EQ(service_->serviceLog().find("The network under the tunnel"), std::string::npos);
  EXPECT_EQ(Send(Request("stop")).message, "VPN stopped.");
}

// Every routing mode decides as it did when OpenVPN laid the routes itself:
// the same profile run by OpenVPN alone and through the service sends each
// kind of address out of the same device.
TEST_F(OpenVpnNetnsTest, EveryModeRoutesAsWhenTheEngineLaidTheRoutes) {
  const ClientDefaultRoute defaultRoute(*clientNs_);
  const std::string direct = "route 10.216.1.0 255.255.255.0 net_gateway\r\n";
  const std::string proxy = "route 10.216.2.0 255.255.255.0 vpn_gateway\r\n";
  const std::string control = "route 203.0.113.7 255.255.255.255 net_gateway\r\n";
  struct Mode {
    const char* name;
    std::string lines;
  };
  const Mode modes[] = {
      {"global", "redirect-gateway def1\r\n" + control},
      {"smart with proxy", "redirect-gateway def1\r\n" + direct + proxy + control},
      {"smart with direct", "route-nopull\r\n" + direct + proxy + control},
      {"direct", "route-nopull\r\n" + control},
  };
  // direct entry, proxy entry, control-plane host, VPN server, in no table,
  // the probe host (a route the server pushes)
  const char* addresses[] = {"10.216.1.5", "10.216.2.5", "203.0.113.7",
                             "10.213.0.1", "198.18.0.1", "10.215.0.1"};
  auto decisions = [&] {
    std::string out;
    for (const char* address : addresses) {
      const std::string got = InClient(std::string("ip -o route get ") + address);
      const auto dev = got.find(" dev ");
      out += std::string(address) + " " +
             (dev == std::string::npos ? got.substr(0, got.find(' '))
                                       : got.substr(dev + 5, got.find(' ', dev + 5) - dev - 5)) +
             "\n";
    }
    return out;
  };
  StartService();
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    // OpenVPN alone, with every route line of the profile.
    const std::string engineDir = root_ / "engine";
    RunCommand("rm -rf '" + engineDir + "' && mkdir -p '" + engineDir + "'");
    WriteFile(engineDir + "/auth.txt", "tavrix-user\nright-password\n", 0600);
    WriteFile(engineDir + "/profile.ovpn",
              "client\ndev tun\nproto udp\nremote 10.213.0.1 1194\nnobind\n"
              "remote-cert-tls server\nverb 3\nauth-user-pass " +
                  engineDir + "/auth.txt\n" + mode.lines + "<ca>\n" +
                  ReadFile(TestPki::Shared().ca()) + "</ca>\n",
              0600);
    ASSERT_EQ(RunCommand("ip netns exec '" + *clientNs_ + "' openvpn --config '" + engineDir +
                         "/profile.ovpn' --daemon --writepid '" + engineDir + "/pid' --log '" +
                         engineDir + "/log'")
                  .first,
              0);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return ReadFile(engineDir + "/log").find("Initialization Sequence Completed") !=
                 std::string::npos;
        },
        20000))
        << ReadFile(engineDir + "/log");
    const std::string before = decisions();
    std::printf("%s:\n%s", mode.name, before.c_str());
    RunCommand("kill $(cat '" + engineDir + "/pid')");
    ASSERT_TRUE(WaitUntil([&] { return !TunnelDevicePresent(); }, 10000));

    // The same profile through the service.
    ServiceResponse r = Send(Start("right-password", mode.lines));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(decisions(), before);
    EXPECT_EQ(Send(Request("stop")).message, "VPN stopped.");
    EXPECT_EQ(InClient("ip route show proto 77"), "");
    ASSERT_TRUE(WaitUntil([&] { return !TunnelDevicePresent(); }, 10000));
  }
}

}  // namespace
}  // namespace tavrix::test
