// Control endpoints for tests: failure rules, logs, state, and the answers of
// smart routing, configByLoad and orders. A bad request gets 400 {"error"}.
#include <stdexcept>

#include "routes.h"
#include "util.h"

namespace tavrix::sim {
namespace {

Reply ok(json extra = json::object()) {
  // The ok flag is added to whatever members the caller passes.
  extra["ok"] = true;
  return Reply::ofJson(extra);
}

const json& objectBody(const Request& req) {
  // The invalid_argument is answered as 400 with an error member, like the other throws in these
  // handlers.
  if (!req.bodyJson.is_object()) throw std::invalid_argument("the body must be a JSON object");
  return req.bodyJson;
}

std::string oneOf(const json& body, const char* key, std::initializer_list<const char*> allowed) {
  // at and get throw if the key is missing or not a string, so those cases also end as 400.
  const std::string value = body.at(key).get<std::string>();
  for (const char* a : allowed) {
    if (value == a) return value;
  }
  throw std::invalid_argument(std::string(key) + " has an unknown value " + value);
}

Reply health(State&, const Request&) { return ok(); }
Reply requests(State& s, const Request&) { return Reply::ofJson(json(s.requests)); }
Reply telemetry(State& s, const Request&) { return Reply::ofJson(json(s.telemetry)); }

Reply clearLogs(State& s, const Request&) {
  s.requests.clear();
  s.telemetry.clear();
  return ok();
}

Reply addFaults(State& s, const Request& req) {
  std::vector<Fault> added;
  // All rules are parsed before any is appended, so one bad rule in an array adds none.
  if (req.bodyJson.is_array()) {
    for (const json& f : req.bodyJson) added.push_back(Fault::fromJson(f));
  } else {
    added.push_back(Fault::fromJson(req.bodyJson));
  }
  s.faults.insert(s.faults.end(), added.begin(), added.end());
  return ok();
}

Reply clearFaults(State& s, const Request&) {
  s.faults.clear();
  return ok();
}

Reply reset(State& s, const Request&) {
  s.reset();
  return ok();
}

Reply revoke(State& s, const Request&) {
  // Every session is dropped, so all users must sign in again.
  s.tokens.clear();
  return ok();
}

Reply patchSmartConfig(State& s, const Request& req) {
  s.smartPatches.push_back(objectBody(req));
  // Patches accumulate in order; the reply shows the configuration once the new patch is included.
  return ok({{"config", smartConfig(s)}});
}

Reply showSmartConfig(State& s, const Request&) { return Reply::ofJson(smartConfig(s)); }

Reply clearSmartConfig(State& s, const Request&) {
  s.smartPatches.clear();
  return ok();
}

Reply setConfigByLoad(State& s, const Request& req) {
  const json& b = objectBody(req);
  // A fresh LoadAnswer replaces the whole previous answer, so omitted fields fall back to its
  // defaults rather than the earlier settings.
  LoadAnswer a;
  a.mode = oneOf(b, "answer", {"auto", "not_switched", "same_node", "empty", "node"});
  // node_id is required only in node mode.
  if (a.mode == "node") a.nodeId = b.at("node_id").get<int64_t>();
  if (b.contains("switched")) a.switched = b.at("switched").get<bool>();
  s.loadAnswer = a;
  return ok();
}

Reply setGuests(State& s, const Request& req) {
  const json& b = objectBody(req);
  const json& seconds = b.at("trial_seconds");
  if (!seconds.is_number_integer()) throw std::invalid_argument("trial_seconds must be an integer");
  s.guestTrialSeconds = seconds.get<int64_t>();
  return ok();
}

OrderState orderState(const std::string& word) {
  if (word == "pending") return OrderState::Pending;
  if (word == "paid") return OrderState::Paid;
  if (word == "refunded") return OrderState::Refunded;
  if (word == "failed") return OrderState::Failed;
  throw std::invalid_argument("unknown order state " + word);
}

Reply setCommerce(State& s, const Request& req) {
  const json& b = objectBody(req);
  // Changes go to a copy that is assigned only after validation, so a rejected request leaves the
  // settings untouched.
  CommerceSettings c = s.commerce;
  if (b.contains("paid_after")) c.paidAfter = b.at("paid_after").get<int>();
  if (b.contains("outcome")) c.outcome = orderState(b.at("outcome").get<std::string>());
  if (b.contains("history_status"))
    c.historyStatus = oneOf(b, "history_status", {"number", "text", "word"});
  if (b.contains("query_status")) c.queryStatusType = oneOf(b, "query_status", {"text", "number"});
  if (c.paidAfter < -1) throw std::invalid_argument("paid_after must be -1 or more");
  s.commerce = c;
  return ok();
}

int64_t accountId(const State& s, const json& b) {
  const std::string account = b.value("account", std::string("demo@tavrix.test"));
  for (const auto& [id, u] : s.users) {
    // The account may also be the user id as text; the first match in users order is used.
    if (u.email == account || u.mobile == account || u.username == account ||
        std::to_string(id) == account)
      return id;
  }
  throw std::invalid_argument("no account " + account);
}

// Updates the order named by order_id, or makes one for an account.
Reply putOrder(State& s, const Request& req) {
  const json& b = objectBody(req);
  const std::string id = b.value("order_id", std::string());
  auto it = s.orders.find(id);
  // An empty order_id creates an order; a non-empty unknown one is an error rather than a new
  // order.
  if (!id.empty() && it == s.orders.end()) throw std::invalid_argument("no order " + id);
  Order& o = it != s.orders.end()
                 ? it->second
                 : createOrder(s, accountId(s, b), b.value("product_id", int64_t{1}),
                               b.value("pay_type", std::string("alipay")));
  // settleOrder is used, so setting paid on a pending order also grants VIP time as a real payment
  // would.
  if (b.contains("state")) settleOrder(s, o, orderState(b.at("state").get<std::string>()));
  if (b.contains("extra")) {
    if (!b.at("extra").is_object()) throw std::invalid_argument("extra must be a JSON object");
    // Kept as given, nulls too: they remove the member when the order is answered.
    for (const auto& [key, value] : b.at("extra").items()) o.extra[key] = value;
  }
  return ok({{"order_id", o.orderId}});
}

}  // namespace

std::vector<PageRoute> controlRoutes() {
  return {
      {"GET", "/_sim/health", health},
      {"GET", "/_sim/requests", requests},
      {"GET", "/_sim/telemetry", telemetry},
      {"POST", "/_sim/clear", clearLogs},
      {"POST", "/_sim/faults", addFaults},
      {"DELETE", "/_sim/faults", clearFaults},
      {"POST", "/_sim/reset", reset},
      {"POST", "/_sim/session/revoke", revoke},
      {"GET", "/_sim/smart-config", showSmartConfig},
      {"POST", "/_sim/smart-config", patchSmartConfig},
      {"DELETE", "/_sim/smart-config", clearSmartConfig},
      {"POST", "/_sim/config-by-load", setConfigByLoad},
      {"POST", "/_sim/commerce", setCommerce},
      {"POST", "/_sim/orders", putOrder},
      {"POST", "/_sim/guests", setGuests},
  };
}

}  // namespace tavrix::sim
