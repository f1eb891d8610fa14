#include "e2e_world.h"

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "pump_until.h"
#include "test_pki.h"
#include "testkit.h"
#include "vpn_channel_bridge.h"
#include "wait_until.h"

namespace e2e {
namespace {

using tavrix::test::ReadFile;
using tavrix::test::RunCommand;
using tavrix::test::TestPki;
using tavrix::test::WriteFile;

// The namespace script lives in the service's test folder, whose path is fixed at build time.
const std::string kScript = std::string(TAVRIX_SERVICE_TEST_DIR) + "/netns_openvpn.sh";

// Set on the first get and never freed, so the world lasts for the whole process.
World* g_world = nullptr;

// The vendor's profile shape, with a short TLS hand-shake window so that a
// server that went away is given up within seconds, not minutes.
constexpr char kProfileTemplate[] = R"(# Tavrix node {NODE} ({HOST})
client
dev tun
proto udp
remote {HOST} {PORT}
resolv-retry infinite
nobind
persist-key
persist-tun
remote-cert-tls server
data-ciphers AES-256-GCM:AES-128-GCM
hand-window 3
connect-retry 1 1
verb 3
<ca>
{CA}</ca>
)";

// Strips only trailing newlines and spaces; it is used on the script's skip message and on ip
// output.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// Splits on newlines and drops empty lines, and a final line without a newline is kept; for
// example "a\n\nb" gives {"a","b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

World& World::get() {
  if (g_world == nullptr) g_world = new World();
  return *g_world;
}

// The script's check command decides whether this host can run the tests, and its trimmed output
// becomes the skip reason. Exceptions from build become setupError, which SetUp reports.
void World::start() {
  World& w = get();
  if (w.work_ || !w.skipReason.empty()) return;
  auto [code, why] = RunCommand(kScript + " check");
  if (code != 0) {
    w.skipReason = trimmed(why);
    return;
  }
  try {
    w.build();
  } catch (const std::exception& e) {
    w.setupError = e.what();
  }
}

void World::build() {
  work_ = std::make_unique<tavrix::test::TempDir>();
  const TestPki& pki = TestPki::Shared();
  // The up command gets the network folder, the PKI folder, the probe host binary and this
  // process's pid. The first line it prints holds the client namespace name after a space.
  auto [upCode, names] = RunCommand("TVX_NETNS_E2E=1 " + kScript + " up '" + (*work_ / "net") +
                                    "' '" + pki.dir.path() + "' '" + TAVRIX_PROBE_HOST_PATH + "' " +
                                    std::to_string(::getpid()));
  if (upCode != 0) throw std::runtime_error("netns_openvpn.sh up failed: " + names);
  const std::string first = lines(names).at(0);
  // Everything after the first space is taken as the name; at(0) throws if the script printed
  // nothing, and start turns that into setupError.
  clientNs_ = first.substr(first.find(' ') + 1);

  // The profile is written with its placeholders; the simulator receives the file together with
  // the CA, the server address and the connect password.
  WriteFile(*work_ / "profile.ovpn", kProfileTemplate);
  const std::string out = *work_ / "simulator.out";
  // Port 0 leaves the choice of port to the simulator, which writes it to the captured
  // simulator.out.
  simulator_ = std::make_unique<tavrix::test::ChildProcess>(
      TAVRIX_SIMULATOR_PATH,
      std::vector<std::string>{"--port", "0", "--quiet", "--openvpn-ca", pki.ca(),
                               "--openvpn-remote", "10.213.0.1:1194", "--connect-password",
                               "right-password", "--ovpn-file", *work_ / "profile.ovpn"},
      tavrix::test::ChildOptions{{}, {}, out, *work_ / "simulator.err"});
  // Waits for the first complete line, and atoi then reads the port from the start of that output.
  if (!tavrix::test::WaitUntil([&out] { return ReadFile(out).find('\n') != std::string::npos; }))
    throw std::runtime_error("the simulator did not start: " + ReadFile(*work_ / "simulator.err"));
  simPort_ = std::atoi(ReadFile(out).c_str());

  // The service runs inside the client namespace and sees its hosts file.
  const std::string wrapper = *work_ / "svc-in-netns";
  // The wrapper runs the service binary under ip netns exec and passes its arguments through, so
  // the service sees the client namespace's routes and hosts; mode 0755 makes it runnable.
  WriteFile(wrapper,
            "#!/bin/sh\nexec ip netns exec '" + clientNs_ + "' '" + TAVRIX_SERVICE_BINARY_PATH +
                "' \"$@\"\n",
            0755);
  service_ = std::make_unique<tavrix::test::ServiceProcess>(
      work_->path(),
      std::map<std::string, std::string>{{"TAVRIX_PROBE_HOST_A", "probe-a.test"},
                                         {"TAVRIX_PROBE_HOST_B", "probe-b.test"},
                                         {"TAVRIX_PROBE_CA_FILE", pki.ca()},
                                         {"TAVRIX_ENGINE_STOP_MS", "3000"}},
      wrapper);
  // The host bridge of the test process finds the service here.
  env_.Set({{"TAVRIX_PIPE_PATH", service_->socketPath()},
            {"TAVRIX_PROGRAMDATA", *work_ / "programdata"}});
}

// The engine is stopped through the service before the service goes. The simulator gets SIGTERM
// and is killed after 2 s, and the namespaces go last while work_ still names the net folder.
void World::finish() {
  World& w = get();
  if (w.service_) w.stopEngine();
  w.service_.reset();
  if (w.simulator_) {
    ::kill(w.simulator_->pid(), SIGTERM);
    if (!w.simulator_->Wait(std::chrono::seconds(2))) w.simulator_->Kill();
    w.simulator_.reset();
  }
  if (w.work_) RunCommand(w.script("down '" + (*w.work_ / "net") + "'"));
  w.work_.reset();
}

std::string World::script(const std::string& args) const { return kScript + " " + args; }

QString World::simUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(simPort_); }

// A missing answer or a non-200 status throws, so a setup step the simulator rejects fails the
// test.
void World::sim(const std::string& path, const std::string& body) const {
  httplib::Client client("127.0.0.1", simPort_);
  auto res = client.Post(path.c_str(), body, "application/json");
  if (!res || res->status != 200) throw std::runtime_error("simulator refused " + path);
}

// Returns only the command's output and drops its exit code, so callers compare text.
std::string World::inClient(const std::string& command) const {
  return RunCommand("ip netns exec '" + clientNs_ + "' " + command).second;
}

std::string World::routeDevice(const std::string& address) const {
  const std::string out = inClient("ip route get " + address);
  const std::size_t at = out.find(" dev ");
  if (at == std::string::npos) return "<" + trimmed(out) + ">";
  const std::size_t start = at + 5;
  return out.substr(start, out.find(' ', start) - start);
}

std::string World::routes() const {
  // The kernel adds the link-local route of the outer link whenever IPv6
  // comes up on it, which may be after the baseline was taken.
  std::string table = inClient("ip -4 route show table main");
  for (const std::string& line : lines(inClient("ip -6 route show table main")))
    if (line.rfind("fe80::/64 ", 0) != 0) table += line + "\n";
  return table;
}

// Counts IPv4 main-table lines that contain the text, such as the direct routes by the outer
// gateway.
int World::countRoutes(const std::string& containing) const {
  int n = 0;
  for (const std::string& line : lines(inClient("ip -4 route show table main")))
    n += line.find(containing) != std::string::npos ? 1 : 0;
  return n;
}

// Returns the first name in the brief listing of tun links, or an empty string when none exists.
std::string World::tunnelDevice() const {
  const std::vector<std::string> found = lines(inClient("ip -br link show type tun"));
  return found.empty() ? std::string() : found[0].substr(0, found[0].find(' '));
}

std::string World::engineLog() const {
  return service_ ? ReadFile(service_->runtimeDir() + "/openvpn.log") : std::string();
}

std::string World::serviceLog() const { return service_ ? service_->serviceLog() : std::string(); }

// Reads the engine's pid from vpn.pid in the service's runtime folder.
pid_t World::enginePid() const {
  return static_cast<pid_t>(std::atoi(ReadFile(service_->runtimeDir() + "/vpn.pid").c_str()));
}

// Sends a stop request over the service socket and ignores the answer; TearDown and finish call it
// whatever the connection's state.
void World::stopEngine() const {
  tavrix::protocol::ServiceRequest stop;
  stop.command = "stop";
  if (service_) (void)tavrix::test::Exchange(service_->socketPath(), stop);
}

void World::allowUser(const std::string& name) const {
  RunCommand("echo '" + name + "' >> '" + (*work_ / "net/users") + "'");
}

void World::serverDown() const { RunCommand(script("server-down '" + (*work_ / "net") + "'")); }
void World::serverUp() const { RunCommand(script("server-up '" + (*work_ / "net") + "'")); }
// Bringing the link down drops the routes through it, so linkUp must also restore the default
// route.
void World::linkDown() const { inClient("ip link set tvx0 down"); }
void World::linkUp() const {
  inClient("ip link set tvx0 up");
  inClient("ip route replace default via 10.213.0.1");
}
void World::cutServerNetwork() const { RunCommand(script("net-cut '" + (*work_ / "net") + "'")); }
// net-mend runs with TVX_NETNS_E2E=1, as up does; net-cut runs without it.
void World::mendServerNetwork() const {
  RunCommand("TVX_NETNS_E2E=1 " + script("net-mend '" + (*work_ / "net") + "'"));
}
std::string World::pkiCa() const { return TestPki::Shared().ca(); }

// The hub's app handle is the messenger, so the client's VPN channel goes through the installed
// bridge to the service.
App::App(std::chrono::milliseconds pollInterval) {
  using namespace tavrix::client;
  World& world = World::get();
  bridge = tavrix::host::InstallVpnChannelBridge(hub.host());
  AppContext::Options options =
      tavrix::test::ClientRig::optionsFor(world.simUrl(), dir.path() + QStringLiteral("/app"));
  options.telemetryEndpoint =
      QUrl(world.simUrl() + QStringLiteral("/logstores/flutter4plat/track"));
  options.attachTelemetry = true;
  options.messenger = hub.appHandle();
  options.channel.pollInterval = pollInterval;
  // The simulator on loopback is the API, log and asset host; one more
  // service host gets an address of its own that the tests can route.
  options.smartRouting.serviceHosts = {QStringLiteral("api.e2e.test")};
  // Maps api.e2e.test to the control address; any other host is parsed as an address literal, and
  // a name that is not one gives a null QHostAddress.
  options.smartRouting.resolve = [](QString host,
                                    std::chrono::milliseconds) -> QCoro::Task<QList<QHostAddress>> {
    if (host == QStringLiteral("api.e2e.test"))
      co_return QList<QHostAddress>{QHostAddress(QString::fromLatin1(kControlAddress))};
    co_return QList<QHostAddress>{QHostAddress(host)};
  };
  client = std::make_unique<tavrix::test::ClientRig>(std::move(options));
  AppContext* context = &client->context();
  // Initialization must leave a profile; otherwise construction throws with the session's status
  // text.
  testkit::run(context->session().initialize(), 30000);
  if (!context->session().profile())
    throw std::runtime_error("no session: " + context->session().statusText().toStdString());
  // The OpenVPN server signs this account in: user name = its id.
  world.allowUser(std::to_string(context->session().profile()->id.value_or(0)));
  select(101);
}

// The client is destroyed before the bridge it talks through.
App::~App() {
  client.reset();
  bridge.reset();
}

// Waits for the catalog's prefetch of the chosen line, and disconnects afterwards so the lambda's
// reference to the local flag does not outlive this call.
void App::select(qint64 id) {
  tavrix::client::AppContext* context = &client->context();
  const std::optional<tavrix::client::Node> node = context->catalog().find(id);
  if (!node) throw std::runtime_error("no line " + std::to_string(id));
  bool fetched = false;
  auto link = QObject::connect(&context->catalog(), &tavrix::client::NodeCatalog::prefetchFinished,
                               [&fetched](qint64) { fetched = true; });
  const bool selected = context->catalog().selectNode(*node);
  // When selectNode returns false the wait is skipped. That case, or a prefetch that does not
  // finish within 10 s, throws.
  const bool done = selected && tavrix::test::PumpUntil([&] { return fetched; }, 10000);
  QObject::disconnect(link);
  if (!done) throw std::runtime_error("line " + std::to_string(id) + " was not selected");
}

}  // namespace e2e
