// What the service takes back after an OpenVPN engine died: the routes its log
// shows added and not deleted or refused, and nothing a hostile log line could
// turn into another command.
#include "route_cleanup.h"

#include <gtest/gtest.h>

namespace tavrix::service {
namespace {

using Commands = std::vector<std::string>;

// Each case pairs an engine log with the commands expected, in order of addition. An IPv4 route
// keeps its gateway, and also its device when one is named rather than [NULL]. An IPv6 route drops
// "via ::", keeps the device and gets a leading -6.
TEST(RouteCleanup, TakesBackWhatTheLogShowsStillAdded) {
  struct Case {
    const char* name;
    std::string log;
    Commands want;
  };
  // Prefix each engine report line starts with; lines where the marker does not directly follow it
  // are not taken.
  const std::string t = "2026-12-15 20:22:52 ";
  const Case cases[] = {
      {"a killed global-mode engine",
       t + "net_route_v4_add: 10.213.0.1/32 via 10.213.0.1 dev tvx0 table 0 metric -1\n" + t +
           "net_route_v4_add: 0.0.0.0/1 via 10.214.0.1 dev [NULL] table 0 metric -1\n" + t +
           "net_route_v4_add: 198.51.100.7/32 via 10.213.0.1 dev [NULL] table 0 metric -1\n" + t +
           "net_route_v6_add: 2001:4860:4860::/48 via :: dev tun0 table 0 metric -1\n" + t +
           "Initialization Sequence Completed\n",
       {"route del 10.213.0.1/32 via 10.213.0.1 dev tvx0", "route del 0.0.0.0/1 via 10.214.0.1",
        "route del 198.51.100.7/32 via 10.213.0.1", "-6 route del 2001:4860:4860::/48 dev tun0"}},
      {"a clean stop deleted everything itself",
       t + "net_route_v4_add: 10.213.0.1/32 via 10.213.0.1 dev tvx0 table 0 metric -1\n" + t +
           "net_route_v4_add: 1.2.4.0/24 via 10.213.0.1 dev [NULL] table 0 metric -1\n" + t +
           "net_route_v4_del: 10.213.0.1/32 via 10.213.0.1 dev [NULL] table 0 metric -1\n" + t +
           "net_route_v6_add: 2001:db8::/32 via :: dev tun0 table 0 metric -1\n" + t +
           "net_route_v4_del: 1.2.4.0/24 via 10.213.0.1 dev [NULL] table 0 metric -1\n" + t +
           "net_route_v6_del: 2001:db8::/32 via :: dev tun0 table 0 metric -1\n",
       {}},
      {"routes kept across a restart and forgotten at the exit",
       t + "net_route_v4_add: 198.51.100.7/32 via 10.213.0.1 dev [NULL] table 0 metric -1\n" + t +
           "net_route_v4_add: 0.0.0.0/1 via 10.214.0.1 dev [NULL] table 0 metric -1\n" + t +
           "SIGUSR1[soft,ping-restart] received, process restarting\n" + t +
           "All connections have been connect-retry-max (3) times unsuccessful, exiting\n" + t +
           "net_route_v4_del: 0.0.0.0/1 via 10.214.0.1 dev [NULL] table 0 metric -1\n",
       {"route del 198.51.100.7/32 via 10.213.0.1"}},
      {"a refused add belongs to someone else",
       t + "net_route_v4_add: 10.0.0.0/8 via 10.213.0.1 dev [NULL] table 0 metric -1\n" + t +
           "sitnl_send: rtnl: generic error (-17): File exists\n" + t +
           "ERROR: Linux route add command failed\n" + t +
           "net_route_v4_add: 1.2.4.0/24 via 10.213.0.1 dev [NULL] table 0 metric -1\n",
       {"route del 1.2.4.0/24 via 10.213.0.1"}},
      {"hostile or malformed lines make nothing",
       t + "net_route_v4_add: 1.2.4.0/24;reboot via 10.213.0.1 dev [NULL] table 0\n" + t +
           "net_route_v4_add: 1.2.4.0/33 via 10.213.0.1 dev [NULL] table 0\n" + t +
           "net_route_v4_add: 1.2.4.0/24 via 10.213.0.1 dev eth0\\nflush table 0\n" + t +
           "net_route_v4_add: 1.2.4.0/24 via 10.213.0.1 dev averyveryverylongname table 0\n" + t +
           "net_route_v4_add: 2001:db8::/32 via 10.213.0.1 dev [NULL] table 0\n" + t +
           "net_route_v6_add: 2001:db8::/129 via :: dev tun0 table 0\n" + t +
           "net_route_v4_add: 1.2.4.0/24 to 10.213.0.1 dev [NULL] table 0\n" + t +
           "net_route_v4_add: 1.2.4.0/24 via 0.0.0.0 dev [NULL] table 0\n" + t +
           "PUSH: 'route 1.2.3.0 255.255.255.0' net_route_v4_add: \n",
       {}},
      {"text echoed into a line is not the engine's report",
       t +
           "RESOLVE: Cannot resolve host address: net_route_v4_add: 0.0.0.0/0 via 10.213.0.1 "
           "dev eth0 table 0:1194\n"
           "net_route_v4_add: 0.0.0.0/0 via 10.213.0.1 dev eth0 table 0 metric -1\n" +
           t + "PUSH: Received control message: 'setenv-safe x net_route_v4_add: 0.0.0.0/0'\n",
       {}},
  };
  for (const Case& c : cases) {
    // Labels each failure with the case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RouteRemovalCommands(c.log), c.want);
  }
}

}  // namespace
}  // namespace tavrix::service
