// Route tables of the endpoint groups. Handlers run with State::mutex held;
// the server applies failure rules and logging around them.
#pragma once

#include <vector>

#include "http.h"
#include "state.h"

namespace tavrix::sim {

// An API handler returns the envelope's data or throws ApiError.
using ApiHandler = json (*)(State&, const Request&);
using PageHandler = Reply (*)(State&, const Request&);

struct ApiRoute {
  const char* method;
  const char* path;
  ApiHandler handler;
};

struct PageRoute {
  const char* method;
  const char* pattern;  // may hold one (.+) group, handed over as Request::match
  PageHandler handler;
};

std::vector<ApiRoute> accountRoutes();        // routes_account.cpp
std::vector<ApiRoute> nodeRoutes();           // routes_nodes.cpp
std::vector<ApiRoute> commerceRoutes();       // routes_commerce.cpp
std::vector<ApiRoute> rewardRoutes();         // routes_rewards.cpp
std::vector<ApiRoute> routingApiRoutes();     // routes_routing.cpp
std::vector<PageRoute> routingTableRoutes();  // routes_routing.cpp
std::vector<PageRoute> telemetryRoutes();     // routes_telemetry.cpp
std::vector<PageRoute> webRoutes();           // routes_web.cpp
std::vector<PageRoute> controlRoutes();       // routes_control.cpp: no rules, not logged

// Shared between groups.
Order& createOrder(State& state, int64_t userId, int64_t productId,
                   const std::string& payType);               // throws
void settleOrder(State& state, Order& order, OrderState to);  // routes_commerce.cpp
json smartConfig(const State& state);                         // routes_routing.cpp
// An image or logo address as served: paths starting with "/" on the asset host.
std::string assetUrl(const State& state, const std::string& path);  // routes_nodes.cpp

}  // namespace tavrix::sim
