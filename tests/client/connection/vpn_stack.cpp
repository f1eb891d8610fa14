/*
 * Builds the test side of the connection stack. ScriptedHost answers each method call from a
 * per-method queue, then a per-method default, or holds it until release(). FakeSession and
 * DirectRouting go into AppContext::Options before the client rig is built; the stack then
 * connects recorders for states and notices, and only then initialises the channel. RealService
 * lays out a service folder with the fake engine, starts the service, points this process at its
 * socket and installs the real bridge. Rig pairs a ScriptedHost and a VpnStack on one hub, and the
 * free helpers read telemetry and interaction reports back from the shared simulator.
 */
#include "vpn_stack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QUrlQuery>
#include <cstdlib>

#include "core/app_logger.h"
#include "routing/openvpn_profile.h"
#include "session/notice_text.h"
#include "tavrix/host_contract.h"
#include "vpn_channel_bridge.h"

namespace vpntest {

using namespace tavrix::client;
using nlohmann::json;

// A success answer whose value is a map with ok=true plus the given status and message.
Answer Answer::reply(const std::string& status, const std::string& message) {
  return value_(EncodableMap{{"ok", true}, {"status", status}, {"message", message}});
}
Answer Answer::value_(EncodableValue value) { return {Kind::success, std::move(value), {}, {}}; }
Answer Answer::failure(const std::string& code, const std::string& message) {
  return {Kind::error, {}, code, message};
}
Answer Answer::notImplemented() { return {Kind::notImplemented, {}, {}, {}}; }
Answer Answer::hold() { return {Kind::hold, {}, {}, {}}; }

// Default answers: "prepare" is not implemented, and the first controller test shows a connect
// still succeeds with that; "start", "status" and "stop" report connected or disconnected.
ScriptedHost::ScriptedHost(tavrix::engine::BinaryMessenger* hostMessenger)
    : channel_(hostMessenger, tavrix::contract::vpn::kChannel) {
  always("prepare", Answer::notImplemented());
  always("start", Answer::reply("connected", "OpenVPN connected."));
  always("stop", Answer::reply("disconnected", "VPN stopped."));
  always("status", Answer::reply("connected", ""));
  channel_.SetMethodCallHandler([this](const tavrix::engine::MethodCall& call,
                                       std::unique_ptr<tavrix::engine::MethodResult> result) {
    // The call is recorded before it is answered, so count() and startArg() also see held calls.
    calls.push_back(call);
    if (onCall) onCall(call);
    Answer answer = Answer::notImplemented();
    // A queued answer wins over the default; a method with neither is answered NotImplemented.
    if (auto& queue = queued_[call.method]; !queue.empty()) {
      answer = std::move(queue.front());
      queue.pop_front();
    } else if (auto it = defaults_.find(call.method); it != defaults_.end()) {
      answer = it->second;
    }
    // Held results wait per method in arrival order until release() answers the oldest one.
    if (answer.kind == Answer::Kind::hold) {
      held_[call.method].push_back(std::move(result));
      return;
    }
    respond(answer, std::move(result));
  });
}

void ScriptedHost::respond(const Answer& answer,
                           std::unique_ptr<tavrix::engine::MethodResult> result) {
  switch (answer.kind) {
    case Answer::Kind::success:
      result->Success(answer.value);
      break;
    case Answer::Kind::error:
      result->Error(answer.code, answer.message);
      break;
    // Covers notImplemented; hold never gets here because the handler returns earlier.
    default:
      result->NotImplemented();
  }
}

void ScriptedHost::release(const std::string& method, Answer answer) {
  auto& queue = held_[method];
  if (queue.empty()) {
    // Releasing with nothing held fails the test but returns normally.
    ADD_FAILURE() << "no held call of " << method;
    return;
  }
  std::unique_ptr<tavrix::engine::MethodResult> result = std::move(queue.front());
  queue.pop_front();
  respond(answer, std::move(result));
}

void ScriptedHost::statusChanged(EncodableValue argument) {
  // The client answers a push once it has taken it in, so the answer is the
  // moment to look at what it did.
  auto answered = std::make_shared<bool>(false);
  channel_.InvokeMethod("statusChanged", argument,
                        [answered](tavrix::engine::MethodReply) { *answered = true; });
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return *answered; })) << "the push was not answered";
}

int ScriptedHost::count(const std::string& method) const {
  int n = 0;
  for (const auto& call : calls) n += call.method == method;
  return n;
}

FakeSession::FakeSession() {
  profile.id = 10001;
  profile.user_type = 2;
  profile.connect_password = QStringLiteral("right-password");
  // An expiry 30 days ahead lets the plan check pass; the plan-expired case overrides it with a
  // past date.
  profile.vip_basic_expired =
      QDateTime::currentDateTime().addDays(30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QCoro::Task<UserProfile> FakeSession::refreshProfile() {
  ++refreshes;
  // When `failure` is set, the refresh throws its text, e.g. "DNS resolve failed", which the
  // controller maps to its DNS message.
  if (failure) throw std::runtime_error(failure->toStdString());
  co_return UserProfile(profile);  // a copy: QCoro moves from a returned member
}

QCoro::Task<QString> DirectRouting::prepareOpenVpn(QString profile) {
  seen << profile;
  // Direct mode: the profile goes through the same builder the app uses, which adds the
  // route-nopull line the tests look for.
  OpenVpnRouting routing;
  routing.mode = RoutingMode::direct;
  co_return QString::fromStdString(
      OpenVpnProfileBuilder::routedProfile(profile.toStdString(), routing));
}

QCoro::Task<QString> DirectRouting::prepareSingBox(QString document) {
  seen << document;
  // The sing-box document passes through unchanged.
  co_return document;
}

VpnStack::VpnStack(tavrix::engine::MessengerHandle appMessenger, Options options) {
  // Sim::get() is one shared instance, so its state from earlier tests is cleared first.
  sim.reset();
  AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
  AppContext::Options app =
      tavrix::test::ClientRig::simOptions(dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"));
  app.telemetryEndpoint = QUrl(sim.baseUrl() + QStringLiteral("/logstores/flutter4plat/track"));
  app.attachTelemetry = true;
  app.messenger = std::move(appMessenger);
  app.channel.pollInterval = options.pollInterval;
  app.vpn.connectTimeout = options.connectTimeout;
  app.connectAccount = &session;
  // The real smart routing remains unless the options ask for DirectRouting to be used.
  if (!options.smartRouting) app.connectRouting = &routing;
  client = std::make_unique<tavrix::test::ClientRig>(std::move(app));
  client->signInGuest(QStringLiteral("vpn-test-device"));

  prefs = &client->prefs();
  catalog = &client->catalog();
  channel = &client->context().channel();
  vpn = &client->context().vpn();
  switcher = &client->context().lineSwitcher();
  // Each state change is appended as "status message".
  QObject::connect(vpn, &VpnController::stateChanged,
                   [this] { states << stateText(vpn->state()); });
  // The notices as the session shows them.
  const auto record = [this](const ConnectionNotice& n) { statusTexts << connectionNoticeText(n); };
  QObject::connect(vpn, &VpnController::notice, record);
  QObject::connect(switcher, &LineSwitcher::notice, record);
  QObject::connect(catalog, &NodeCatalog::notice, record);
  // Initialised last, so state changes from the start are already recorded.
  channel->initialise();
}

VpnStack::~VpnStack() = default;

// The temporary connection captures the local `done` by reference, so it is disconnected before
// returning. Notices and simulator logs from loading are cleared, so tests see only what follows.
void VpnStack::loadNodes(qint64 selected) {
  testkit::run(catalog->reloadNodes());
  bool done = false;
  const QMetaObject::Connection link =
      QObject::connect(catalog, &NodeCatalog::prefetchFinished, [&done] { done = true; });
  EXPECT_TRUE(catalog->selectNode(node(selected)));
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return done; }, 10000));
  QObject::disconnect(link);
  statusTexts.clear();
  sim.clearLogs();
}

Node VpnStack::node(qint64 id) const {
  const std::optional<Node> found = catalog->find(id);
  EXPECT_TRUE(found) << id;
  // An unknown id fails the test but still returns a Node with that id and the name "?", so the
  // caller can go on.
  return found.value_or(Node{id, QStringLiteral("?"), 0, {}, {}});
}

RealService::RealService(tavrix::engine::BinaryMessenger* hostMessenger) {
  // The service expects the engine at openvpn/bin under its own folder; programdata is a sibling
  // of it.
  const std::string dir = root / "svc";
  for (const std::string& d : {dir, dir + "/openvpn", dir + "/openvpn/bin", root / "programdata"})
    ::mkdir(d.c_str(), 0755);
  tavrix::test::CopyExecutable(TAVRIX_SERVICE_BINARY_PATH, dir + "/TavrixVpnSvc");
  tavrix::test::CopyExecutable(TAVRIX_FAKE_ENGINE_PATH, dir + "/openvpn/bin/openvpn");
  // The control file is written before the service starts, so the fake engine connects from its
  // first run.
  control("openvpn=connect");
  service = std::make_unique<tavrix::test::ServiceProcess>(
      root.path(),
      std::map<std::string, std::string>{{"FAKE_ENGINE_CONTROL", root / "control"},
                                         {"TAVRIX_ENGINE_STOP_MS", "3000"}},
      dir + "/TavrixVpnSvc");
  // These variables are set in this process for the bridge installed next, and ScopedEnv restores
  // them when the object ends.
  env.Set(
      {{"TAVRIX_PIPE_PATH", service->socketPath()}, {"TAVRIX_PROGRAMDATA", root / "programdata"}});
  bridge = tavrix::host::InstallVpnChannelBridge(hostMessenger);
}

RealService::~RealService() {
  // The stop request's reply is discarded; the destructor only makes sure the service is asked to
  // stop.
  tavrix::protocol::ServiceRequest stop;
  stop.command = "stop";
  (void)tavrix::test::Exchange(service->socketPath(), stop);
}

void RealService::control(const std::string& text) {
  tavrix::test::WriteFile(root / "control", text + "\n");
}

pid_t RealService::enginePid() const {
  // The pid is read from vpn.pid in the service's runtime folder.
  return static_cast<pid_t>(std::atoi(tavrix::test::ReadFile(runtimeDir() + "/vpn.pid").c_str()));
}

std::string Rig::startArg(const char* key) const {
  // The search runs from the newest call backwards, so it finds the latest "start". A missing key
  // gives "<absent>", and a value that is neither text nor an integer gives "-1".
  for (auto it = host.calls.rbegin(); it != host.calls.rend(); ++it) {
    if (it->method != "start") continue;
    const auto& map = *it->arguments.GetIf<EncodableMap>();
    const auto found = map.find(key);
    if (found == map.end()) return "<absent>";
    if (const auto* text = found->second.GetIf<std::string>()) return *text;
    return std::to_string(found->second.IntegerValue().value_or(-1));
  }
  return "<no start>";
}

QString field(const json& log, const char* key) {
  // Strings come back without quotes; any other value is dumped, so true becomes "true" and 101
  // becomes "101".
  return QString::fromStdString(log[key].is_string() ? log[key].get<std::string>()
                                                     : log[key].dump());
}

json events(const std::string& event, size_t atLeast) {
  json found = json::array();
  // All telemetry is rescanned on each pump. The wait is five seconds when reports are required
  // and 300 ms otherwise, so checks for absence still give late reports a chance to arrive.
  tavrix::test::PumpUntil(
      [&] {
        found = json::array();
        for (const json& t : testkit::Sim::get().telemetry()) {
          // Only the first log object of each batch is examined.
          const json& log = t["body"]["__logs__"][0];
          if (log["event"] == event) found.push_back(log);
        }
        return found.size() >= atLeast;
      },
      atLeast > 0 ? 5000 : 300);
  return found;
}

QStringList interactions() {
  QStringList out;
  for (const json& r : testkit::Sim::get().requests()) {
    if (r["path"] != "/api/server/node/interaction") continue;
    // The report body is form-encoded; each entry becomes "action node_id", e.g. "connect 101".
    const QUrlQuery form(QString::fromStdString(r["body"].get<std::string>()));
    out << form.queryItemValue(QStringLiteral("action")) + QLatin1Char(' ') +
               form.queryItemValue(QStringLiteral("node_id"));
  }
  return out;
}

QString stateText(const VpnState& state) {
  // For example "connected" followed by the controller's message text.
  return statusName(state.status) + QLatin1Char(' ') + state.message;
}

}  // namespace vpntest
