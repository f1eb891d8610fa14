// The network under the tunnel: the kernel's notices of link, address and
// route changes, and what the service does once they have settled.
#pragma once

#include "platform/fd.h"
#include "tavrix/status.h"

namespace tavrix::service {

// One NETLINK_ROUTE socket subscribed to link, address and route changes of
// both families; the event loop reads it when it is readable. Nothing is
// polled: without changes it costs nothing.
class NetworkWatch {
 public:
  static Result<NetworkWatch> Open();
  int fd() const { return fd_.get(); }
  // Reads every notice pending; true when one of them may change the network
  // under the tunnel. The service's own routes are not news, and a receive
  // queue that overflowed counts as a change.
  bool Drain();

 private:
  explicit NetworkWatch(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
};

// Once the changes have settled: the routes around a running OpenVPN tunnel
// follow the network (FollowNetwork), the status says when the network is
// gone, and the engine is restarted when its path changed or came back, so it
// reconnects at once instead of after its ping timeout. False when a start or
// stop holds the engine: the caller looks again a little later.
bool FollowNetworkChange();

}  // namespace tavrix::service
