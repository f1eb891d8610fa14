/*
 * Routes the app's VPN method calls to the service. Each call becomes a ServiceRequest that the
 * ServiceSender sends on the shared ServiceWorkers pool, and the worker answers the call with a
 * map, a boolean or a list of engine names. A start call is checked on the calling thread first
 * and rejected without reaching the service when it is incomplete. Failures carry the service's
 * error code, or a fallback code chosen per method when the service gives none.
 */
#include "vpn_channel_bridge.h"

#include "tavrix/host_contract.h"
#include "worker_pool.h"

namespace tavrix::host {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
namespace vpn = contract::vpn;

// A missing key or a non-string value gives an empty string.
std::string StringArg(const EncodableMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return {};
  const auto* text = it->second.GetIf<std::string>();
  return text != nullptr ? *text : std::string();
}

enum class Answer { kMap, kBoolean, kEngineList };

// The service's "engines" answer names the installed engines in its message,
// separated by spaces.
EncodableValue EngineList(const std::string& names) {
  engine::EncodableList list;
  std::size_t start = 0;
  // Empty pieces between repeated spaces are skipped: "a  b " gives ["a","b"].
  while (start < names.size()) {
    std::size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    if (end > start) list.emplace_back(names.substr(start, end - start));
    start = end + 1;
  }
  return EncodableValue(std::move(list));
}

// Runs the exchange on one of the service workers, which answers.
void RunOnWorker(const ServiceSender& sender, protocol::ServiceRequest request,
                 std::unique_ptr<engine::MethodResult> result, std::string fallbackCode,
                 Answer answer) {
  // The result is wrapped in a shared_ptr because the task must be a copyable std::function;
  // either the worker or the failure path below answers through it.
  auto pending = std::make_shared<std::unique_ptr<engine::MethodResult>>(std::move(result));
  const bool running =
      ServiceWorkers().Run([sender, request = std::move(request), pending, fallbackCode, answer] {
        VpnCallResult outcome = sender(request);
        if (answer == Answer::kBoolean) {
          (*pending)->Success(EncodableValue(outcome.ok && outcome.status == "connected"));
        } else if (answer == Answer::kEngineList && outcome.ok) {
          (*pending)->Success(EngineList(outcome.message));
        } else {
          DeliverResult(outcome, fallbackCode, **pending);
        }
      });
  // When Run returns false, no thread could take the task, so the call is answered here rather
  // than left pending: false for isConnected, an error otherwise.
  if (running) return;
  if (answer == Answer::kBoolean) {
    (*pending)->Success(EncodableValue(false));
  } else {
    (*pending)->Error(fallbackCode, "Unable to start a worker thread");
  }
}

protocol::ServiceRequest CommandRequest(const char* command) {
  protocol::ServiceRequest request;
  request.command = command;
  return request;
}

}  // namespace

StartArguments ParseStartArguments(const EncodableValue& arguments) {
  StartArguments out;
  // The command is set even when the arguments are not a map; in that case valid stays false.
  out.request.command = "start";
  const auto* map = arguments.GetIf<EncodableMap>();
  if (map == nullptr) return out;

  protocol::ServiceRequest& r = out.request;
  r.engine = StringArg(*map, vpn::kEngineKey);
  // A missing engine means OpenVPN.
  if (r.engine.empty()) r.engine = vpn::kOpenVpn;
  r.config = StringArg(*map, vpn::kConfigKey);
  r.protocol = StringArg(*map, vpn::kProtocolKey);
  r.ovpn = StringArg(*map, vpn::kOvpnKey);
  r.username = StringArg(*map, vpn::kUsernameKey);
  r.password = StringArg(*map, vpn::kPasswordKey);
  r.nodeName = StringArg(*map, vpn::kNodeNameKey);
  if (auto it = map->find(vpn::kNodeIdKey); it != map->end())
    r.nodeId = it->second.IntegerValue().value_or(0);

  // config and ovpn fill in for each other: config falls back to ovpn, and for OpenVPN ovpn is
  // filled from config, so an OpenVPN call carrying only ovpn ends with both set to the same text.
  if (r.config.empty()) r.config = r.ovpn;
  if (r.ovpn.empty() && r.engine == vpn::kOpenVpn) r.ovpn = r.config;

  const bool openvpn = r.engine == vpn::kOpenVpn;
  // Valid needs OpenVPN or sing-box, a config and a nodeId above 0; OpenVPN also needs a username
  // and password, while sing-box ignores credentials.
  out.valid = (openvpn || r.engine == vpn::kSingBox) && !r.config.empty() && r.nodeId > 0 &&
              (!openvpn || (!r.username.empty() && !r.password.empty()));
  return out;
}

void DeliverResult(const VpnCallResult& callResult, const std::string& fallbackCode,
                   engine::MethodResult& result) {
  if (callResult.ok) {
    result.Success(EncodableValue(EncodableMap{
        {vpn::kOkKey, EncodableValue(true)},
        {vpn::kStatusKey, EncodableValue(callResult.status)},
        {vpn::kMessageKey, EncodableValue(callResult.message)},
    }));
    return;
  }
  // The service's own error code wins; the method's fallback code is used only when the service
  // gave none.
  result.Error(callResult.errorCode.empty() ? fallbackCode : callResult.errorCode,
               callResult.message);
}

VpnChannelBridge::VpnChannelBridge(ServiceSender sender) : sender_(std::move(sender)) {}

ServiceSender VpnChannelBridge::DefaultSender() {
  return [](const protocol::ServiceRequest& request) { return SendVpnServiceRequest(request); };
}

void VpnChannelBridge::operator()(const engine::MethodCall& call,
                                  std::unique_ptr<engine::MethodResult> result) const {
  const std::string& method = call.method;
  if (method == vpn::kStatus) {
    RunOnWorker(sender_, CommandRequest("status"), std::move(result), "VPN_STATUS_FAILED",
                Answer::kMap);
  } else if (method == vpn::kIsConnected) {
    // isConnected reuses the status command; only the shape of the answer differs.
    RunOnWorker(sender_, CommandRequest("status"), std::move(result), "VPN_STATUS_FAILED",
                Answer::kBoolean);
  } else if (method == vpn::kStart) {
    StartArguments start = ParseStartArguments(call.arguments);
    if (!start.valid) {
      result->Error("VPN_BAD_ARGUMENTS", "start requires engine, config and node.");
      return;
    }
    RunOnWorker(sender_, std::move(start.request), std::move(result), "VPN_START_FAILED",
                Answer::kMap);
  } else if (method == vpn::kEngines) {
    RunOnWorker(sender_, CommandRequest("engines"), std::move(result), "VPN_ENGINES_FAILED",
                Answer::kEngineList);
  } else if (method == vpn::kStop) {
    RunOnWorker(sender_, CommandRequest("stop"), std::move(result), "VPN_STOP_FAILED",
                Answer::kMap);
  } else {
    result->NotImplemented();
  }
}

std::unique_ptr<engine::MethodChannel> InstallVpnChannelBridge(engine::BinaryMessenger* messenger,
                                                               ServiceSender sender) {
  auto channel = std::make_unique<engine::MethodChannel>(messenger, vpn::kChannel);
  // The bridge is copied into the handler, so the channel keeps its own sender after this function
  // returns.
  VpnChannelBridge bridge(std::move(sender));
  channel->SetMethodCallHandler(
      [bridge](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        bridge(call, std::move(result));
      });
  return channel;
}

}  // namespace tavrix::host
