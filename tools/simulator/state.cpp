/*
 * Implements the shared State. reset rebuilds the seeded data and clears everything that tests
 * add. The lookups for tokens, devices, orders, nodes, tables and faults work on the maps and
 * lists reset fills. Callers hold State::mutex around each call, as the server does while a
 * handler runs.
 */
#include "state.h"

#include "util.h"

namespace tavrix::sim {

State::State(const Options& opts, std::vector<Table> t, OpenVpnSetup o)
    : options(opts), tables(std::move(t)), ovpn(std::move(o)) {}

void State::reset() {
  users.clear();
  tokens.clear();
  devices.clear();
  codes.clear();
  orders.clear();
  requests.clear();
  telemetry.clear();
  smartPatches.clear();
  loadAnswer = {};
  guestTrialSeconds = kDay;
  commerce = {};
  // paidAfter and the fault list return to their command-line values, so faults consumed or added
  // by tests are forgotten.
  commerce.paidAfter = options.paidAfter;
  faults = options.faults;
  // Because the counters restart, the demo user is always id 10001 after a reset.
  nextUserId_ = 10001;
  nextOrder_ = 1;
  addUser(seedDemoUser());
  regions = seedRegions();
}

std::string State::assetBaseUrl() const {
  // An empty asset base URL means assets are served by the simulator itself.
  return options.assetBaseUrl.empty() ? baseUrl : options.assetBaseUrl;
}

User* State::currentUser(const Request& req) {
  const std::string auth = req.header("authorization");
  const std::string prefix = "Bearer ";
  // Only the exact prefix "Bearer " is accepted, and the token after it is trimmed. A token whose
  // user no longer exists yields null.
  if (auth.rfind(prefix, 0) != 0) return nullptr;
  auto t = tokens.find(trim(auth.substr(prefix.size())));
  if (t == tokens.end()) return nullptr;
  auto u = users.find(t->second);
  return u == users.end() ? nullptr : &u->second;
}

User& State::requireUser(const Request& req) {
  User* u = currentUser(req);
  if (!u) throw ApiError{401, "登录已失效，请重新登录"};
  return *u;
}

std::string State::issueToken(const User& user) {
  const std::string token = "tk_" + randomHex(20);
  tokens[token] = user.id;
  return token;
}

User& State::addUser(User user) {
  user.id = nextUserId_++;
  // When the option is set, every added user shares that connect password. Otherwise each user
  // gets a fresh random one starting with "cp-".
  user.connectPassword =
      options.connectPassword.empty() ? "cp-" + randomHex(8) : options.connectPassword;
  // A member with id 10002 gets "M10002" and a guest "G10002". The demo user keeps "DEMO2024".
  if (user.inviteCode.empty()) user.inviteCode = (user.guest ? "G" : "M") + std::to_string(user.id);
  return users[user.id] = user;
}

void State::recordDevice(const User& user, const Request& req, const std::string& uuid) {
  // Empty and repeated uuids are ignored, so the first record of a device keeps its brand, address
  // and time.
  if (uuid.empty()) return;
  auto& list = devices[user.id];
  for (const Device& d : list) {
    if (d.uuid == uuid) return;
  }
  Device d;
  d.uuid = uuid;
  d.brand = req.header("brand");
  d.oem = req.header("oem");
  d.ip = req.remoteAddr;
  d.createTime = nowSeconds();
  // The version header is read leniently: "3.2" gives 3, and a missing header gives 1.
  d.version = static_cast<int>(toInt(json(req.header("version")), 1));
  list.push_back(d);
}

std::string State::nextOrderId() {
  // The id is the current seconds followed by the counter, so seconds 1000 and counter 7 give
  // "10007".
  return std::to_string(nowSeconds()) + std::to_string(nextOrder_++);
}

std::pair<const json*, const json*> State::findNode(int64_t id) const {
  for (const json& region : regions) {
    for (const json& n : region["nodes"]) {
      // The pointers point into regions and stay valid only until regions is replaced.
      if (n["id"].get<int64_t>() == id) return {&n, &region};
    }
  }
  return {nullptr, nullptr};
}

const Table* State::table(const std::string& name) const {
  for (const Table& t : tables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

std::optional<Fault> State::takeFault(const std::string& path) {
  // The first matching fault in list order wins. A positive times counts down and the fault is
  // removed at zero. A times of zero or less never expires.
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!it->matches(path)) continue;
    Fault f = *it;
    if (it->times > 0 && --it->times == 0) faults.erase(it);
    return f;
  }
  return std::nullopt;
}

const Fault* State::peekFault(const std::string& path) const {
  // Unlike takeFault, this leaves the hit count untouched.
  for (const Fault& f : faults) {
    if (f.matches(path)) return &f;
  }
  return nullptr;
}

}  // namespace tavrix::sim
