// The connection stack of the client as the tests build it: the real channel
// client, catalogue, controller and line switcher against the simulator, with
// the host's end of "korvel_vpn" either scripted here or the real bridge.
#pragma once

#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_rig.h"
#include "connection/line_switcher.h"
#include "connection/node_catalog.h"
#include "connection/vpn_controller.h"
#include "core/preferences.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host_link/vpn_channel.h"
#include "service_process.h"
#include "temp_dir.h"
#include "testkit.h"

namespace vpntest {

using tavrix::engine::EncodableMap;
using tavrix::engine::EncodableValue;

// How the scripted host answers one call.
struct Answer {
  enum class Kind { success, error, notImplemented, hold };
  Kind kind = Kind::success;
  EncodableValue value;
  std::string code;
  std::string message;

  static Answer reply(const std::string& status, const std::string& message);
  static Answer value_(EncodableValue value);
  static Answer failure(const std::string& code, const std::string& message);
  static Answer notImplemented();
  // Kept unanswered until release().
  static Answer hold();
};

// The host's end of "korvel_vpn", answering from a script and recording the
// calls it got.
class ScriptedHost {
 public:
  explicit ScriptedHost(tavrix::engine::BinaryMessenger* hostMessenger);

  // Answers every later call of `method` this way.
  void always(const std::string& method, Answer answer) { defaults_[method] = std::move(answer); }
  // Answers the next call of `method` this way (before the default).
  void next(const std::string& method, Answer answer) {
    queued_[method].push_back(std::move(answer));
  }
  // Answers the oldest held call of `method`.
  void release(const std::string& method, Answer answer);
  // Calls "statusChanged" on the client and returns once it was answered.
  void statusChanged(EncodableValue argument);

  int count(const std::string& method) const;
  std::vector<tavrix::engine::MethodCall> calls;
  // Runs as each call arrives, before it is answered.
  std::function<void(const tavrix::engine::MethodCall&)> onCall;

 private:
  void respond(const Answer& answer, std::unique_ptr<tavrix::engine::MethodResult> result);

  tavrix::engine::MethodChannel channel_;
  std::map<std::string, Answer> defaults_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, std::deque<std::unique_ptr<tavrix::engine::MethodResult>>> held_;
};

// The session's side of a connect attempt: a profile with a plan, or a failure.
class FakeSession : public tavrix::client::AccountSession {
 public:
  FakeSession();
  QCoro::Task<tavrix::client::UserProfile> refreshProfile() override;
  tavrix::client::UserProfile profile;
  std::optional<QString> failure;
  int refreshes = 0;
};

// Smart routing reduced to the pure profile stage in direct mode (the tunnel
// routes nothing), which also spares a real service its tunnel probes.
class DirectRouting : public tavrix::client::SmartRouting {
 public:
  QCoro::Task<QString> prepareOpenVpn(QString profile) override;
  QCoro::Task<QString> prepareSingBox(QString document) override;
  QStringList seen;
};

// Everything below the screens, built by the composition root (the client
// rig) on the app's end of `appMessenger`, with this stack's session and
// routing stand-ins in the connect attempt.
class VpnStack {
 public:
  struct Options {
    std::chrono::milliseconds pollInterval{3600000};
    std::chrono::milliseconds connectTimeout{95000};
    // The real smart-routing manager (tables from the simulator) in place
    // of DirectRouting.
    bool smartRouting = false;
  };
  VpnStack(tavrix::engine::MessengerHandle appMessenger, Options options);
  ~VpnStack();

  // The simulator's catalogue, with `selected` as the chosen line.
  void loadNodes(qint64 selected);
  tavrix::client::Node node(qint64 id) const;

  // Statuses and messages as the controller published them.
  QStringList states;
  QStringList statusTexts;

  testkit::Sim& sim = testkit::Sim::get();
  QTemporaryDir dir;
  FakeSession session;
  DirectRouting routing;
  // Connection events reach the simulator's log service while the stack lives.
  std::unique_ptr<tavrix::test::ClientRig> client;
  // The client's parts, owned by its context.
  tavrix::client::Preferences* prefs = nullptr;
  tavrix::client::NodeCatalog* catalog = nullptr;
  tavrix::client::VpnChannel* channel = nullptr;
  tavrix::client::VpnController* vpn = nullptr;
  tavrix::client::LineSwitcher* switcher = nullptr;
};

// The real service in console mode on a private socket, with the fake engine
// in place of OpenVPN, and the real host bridge on `hostMessenger` talking to
// it. The fake engine does what the control file says ("openvpn=connect").
class RealService {
 public:
  explicit RealService(tavrix::engine::BinaryMessenger* hostMessenger);
  ~RealService();
  void control(const std::string& text);
  pid_t enginePid() const;
  std::string runtimeDir() const { return service->runtimeDir(); }

  tavrix::test::TempDir root;
  tavrix::test::ScopedEnv env;  // the service's socket and folder, restored at the end
  std::unique_ptr<tavrix::test::ServiceProcess> service;
  std::unique_ptr<tavrix::engine::MethodChannel> bridge;
};

// One scripted host and one client stack on it.
struct Rig {
  explicit Rig(VpnStack::Options options = {}) : stack(hub.appHandle(), options) {}
  tavrix::client::VpnController& vpn() { return *stack.vpn; }
  void toggle() { testkit::run(vpn().toggleConnection(), 15000); }
  // An argument of the latest "start" as text.
  std::string startArg(const char* key) const;

  tavrix::engine::MessengerHub hub;
  ScriptedHost host{hub.host()};
  VpnStack stack;
};

// A member of a telemetry log object as text.
QString field(const nlohmann::json& log, const char* key);

// Telemetry events named `event` the simulator received (their log objects),
// waiting until at least `atLeast` arrived.
nlohmann::json events(const std::string& event, size_t atLeast = 0);
// The "action" of every node interaction report received, in order.
QStringList interactions();
// "status message" of a state.
QString stateText(const tavrix::client::VpnState& state);

}  // namespace vpntest
