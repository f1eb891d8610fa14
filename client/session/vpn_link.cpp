#include "session/vpn_link.h"

#include "connection/vpn_controller.h"
#include "core/async.h"
#include "host_link/vpn_channel.h"

namespace tavrix::client {

QCoro::Task<> VpnControllerLink::startStatusLink() {
  if (!started_) {
    channel_.initialise();
    // Not awaited: the catalogue moves an automatic choice once it is known.
    spawnDetached(channel_.loadEngines());
  }
  started_ = true;
  co_return;
}

QCoro::Task<> VpnControllerLink::disconnect() { co_await controller_.disconnect(); }

bool VpnControllerLink::isConnected() const { return controller_.status() == VpnStatus::connected; }

}  // namespace tavrix::client
