// Routes that outlive a killed OpenVPN engine. Routes on the tunnel device go
// with the device, but those by the network's own gateway (the server's host
// route, control-plane and direct routes) stay in the table when the engine
// dies without taking them down. The engine logs every route it adds and
// deletes; after it is gone the service deletes what the log shows as still
// added.
#pragma once

#include <string>
#include <vector>

namespace tavrix::service {

// "ip -batch" lines ("route del ...", "-6 route del ...") for every route the
// log shows added and neither deleted nor refused afterwards, in log order.
// Only well-formed addresses, prefix lengths and device names make a line.
std::vector<std::string> RouteRemovalCommands(const std::string& log);

// Runs RouteRemovalCommands over the OpenVPN log of the runtime folder with
// the system's `ip`; never fails towards the caller (failures are logged).
void RemoveRoutesLeftByOpenVpn();

}  // namespace tavrix::service
