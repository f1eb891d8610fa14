/*
 * Reports whether the kernel's link, address and route notices may have moved the network under
 * the tunnel, and acts on that for a running OpenVPN engine. Open subscribes a nonblocking
 * NETLINK_ROUTE socket to the link, address and route groups of IPv4 and IPv6. Drain empties that
 * socket and passes each message through IsNews. FollowNetworkChange then asks FollowNetwork what
 * became of the engine's device, records whether the network is away, and sends the engine SIGUSR1
 * when the path came back or moved.
 */
#include "network_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <mutex>

#include "engine_state.h"
#include "platform/error_text.h"
#include "route_netlink.h"
#include "service_log.h"
#include "service_routes.h"

namespace tavrix::service {
namespace {

// Whether one notice may change what the tunnel runs over.
bool IsNews(const nlmsghdr* header) {
  switch (header->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
    case RTM_NEWADDR:
    case RTM_DELADDR:
      return true;
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
      // A route message too short to hold its rtmsg is not trusted as news.
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
      const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
      // Our own routes (laid, moved or removed by the service) are not news;
      // nor are the local and other tables the tunnel does not use.
      return route->rtm_protocol != kRouteProtocol && route->rtm_table == RT_TABLE_MAIN;
    }
    default:
      return false;
  }
}

}  // namespace

Result<NetworkWatch> NetworkWatch::Open() {
  platform::UniqueFd fd(
      ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!fd.valid()) return Status::Fail(WindowsErrorText(static_cast<unsigned>(errno)));
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return Status::Fail(WindowsErrorText(static_cast<unsigned>(errno)));
  }
  return NetworkWatch(std::move(fd));
}

bool NetworkWatch::Drain() {
  bool news = false;
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    sockaddr_nl from{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(fd_.get(), &message, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Notices were lost: whatever they said may have changed the network.
      if (errno == ENOBUFS) {
        news = true;
        continue;
      }
      // The socket is nonblocking and MSG_DONTWAIT is set, so an empty queue ends the loop here.
      return news;  // EAGAIN: all read
    }
    // Only the kernel speaks on these groups.
    if (from.nl_pid != 0 || (message.msg_flags & MSG_TRUNC) != 0) continue;
    auto remaining = static_cast<unsigned>(got);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      // Once one message is news the result stays true, but the loop keeps reading so that every
      // pending notice is drained.
      news = news || IsNews(header);
    }
  }
}

bool FollowNetworkChange() {
  // The lock is only tried: while a start or stop holds it, false tells the caller to come back
  // later.
  std::unique_lock lock(OperationMutex(), std::try_to_lock);
  if (!lock.owns_lock()) return false;
  // With no OpenVPN engine running there is nothing to follow, and true means this change is dealt
  // with.
  if (!IsEngineRunning() || RegisteredEngineName() != "openvpn") return true;
  auto change = FollowNetwork(EngineDevice());
  if (!change.ok()) {
    ServiceLog("The routes could not follow the network: " + LogField(change.error()));
    return true;
  }
  switch (change.value()) {
    case NetworkChange::kAway:
      SetNetworkAway(true);
      ServiceLog("The network under the tunnel is gone; OpenVPN waits for it.");
      break;
    case NetworkChange::kBack:
    case NetworkChange::kMoved:
      SetNetworkAway(false);
      ServiceLog(std::string("The network under the tunnel ") +
                 (change.value() == NetworkChange::kBack ? "is back" : "moved") +
                 "; OpenVPN reconnects over it.");
      if (!SignalEngine(SIGUSR1)) ServiceLog("OpenVPN could not be told to reconnect.");
      break;
    // A repaired route set or no change leaves the away state and the engine as they are.
    case NetworkChange::kRepaired:
    case NetworkChange::kNone:
      break;
  }
  return true;
}

}  // namespace tavrix::service
