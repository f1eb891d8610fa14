// The host's side of the "korvel_vpn" method channel: validates the app's
// calls and carries them to the VPN service on worker threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/method_channel.h"
#include "pipe_client.h"
#include "tavrix/protocol.h"

namespace tavrix::host {

struct StartArguments {
  protocol::ServiceRequest request;
  bool valid = false;
};

// Builds the "start" request from the call's argument map; values of another
// type than expected count as absent.
StartArguments ParseStartArguments(const engine::EncodableValue& arguments);

// Answers `result` with {"ok","status","message"} or an error carrying the
// result's code (or `fallbackCode` when it has none) and message.
void DeliverResult(const VpnCallResult& callResult, const std::string& fallbackCode,
                   engine::MethodResult& result);

using ServiceSender = std::function<VpnCallResult(const protocol::ServiceRequest&)>;

// The channel's method-call handler. Each service call runs on a detached
// worker thread that answers when the service has replied.
class VpnChannelBridge {
 public:
  explicit VpnChannelBridge(ServiceSender sender = DefaultSender());

  void operator()(const engine::MethodCall& call,
                  std::unique_ptr<engine::MethodResult> result) const;

  static ServiceSender DefaultSender();

 private:
  ServiceSender sender_;
};

// Creates the channel on `messenger` with the bridge installed.
std::unique_ptr<engine::MethodChannel> InstallVpnChannelBridge(
    engine::BinaryMessenger* messenger, ServiceSender sender = VpnChannelBridge::DefaultSender());

}  // namespace tavrix::host
