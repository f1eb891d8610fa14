// Everything the simulator remembers, guarded by one mutex that the server
// holds while a handler runs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fault.h"
#include "http.h"
#include "openvpn.h"
#include "options.h"

namespace tavrix::sim {

// A business error: answered as an envelope with this code and message.
struct ApiError {
  int code;
  std::string msg;
};

struct User {
  int64_t id = 0;
  bool guest = false;
  std::string username, email, mobile, password;
  std::string connectPassword;
  int userType = 1;
  int64_t freeTrialUntil = 0, vipBasicUntil = 0, vipHighUntil = 0;  // Unix seconds, 0 = none
  bool usernameChanged = false;
  int64_t lastSignDay = -1;
  std::string deviceUuid;  // guests: the device they were created for
  std::string inviteCode;
};

struct Device {
  std::string uuid, brand, oem, ip;
  int64_t createTime = 0;
  int version = 1;
};

// Numbered as the order history reports them.
enum class OrderState { Pending = 1, Paid = 2, Refunded = 3, Failed = 4 };

struct Order {
  std::string orderId;
  int64_t userId = 0;
  int64_t productId = 0;
  std::string productName, payType;
  double amount = 0;
  OrderState state = OrderState::Pending;
  int queries = 0;
  int64_t createdAt = 0, paidAt = 0;
  json extra = json::object();  // members that replace or add to the order's JSON
};

struct CommerceSettings {
  int paidAfter = 2;                      // status queries before a pending order settles; -1 never
  OrderState outcome = OrderState::Paid;  // what it settles to (also when the checkout page opens)
  std::string historyStatus = "number";   // order history status as "number", "text" or "word"
  std::string queryStatusType = "text";   // queryStatus status as "text" or "number"
};

// How configByLoad answers.
struct LoadAnswer {
  std::string mode = "auto";     // auto, not_switched, same_node, empty, node
  int64_t nodeId = 0;            // for "node"
  std::optional<bool> switched;  // overrides the switched flag of any answer
};

struct Table {
  std::string name;     // file name under /tables/
  std::string content;  // bytes served
};

class State {
 public:
  State(const Options& options, std::vector<Table> tables, OpenVpnSetup ovpn);
  void reset();  // seeded data, command-line rules, empty logs (caller holds mutex)

  std::mutex mutex;
  const Options& options;
  const std::vector<Table> tables;
  const OpenVpnSetup ovpn;
  std::string baseUrl;  // set once the server is bound

  std::map<int64_t, User> users;
  std::map<std::string, int64_t> tokens;
  std::map<int64_t, std::vector<Device>> devices;
  std::map<std::string, std::pair<std::string, std::string>> codes;  // code_uuid -> (account, code)
  json regions;  // [{"region_id", "title", "image", "nodes": [{..., "protocol"}]}]
  LoadAnswer loadAnswer;
  int64_t guestTrialSeconds = 86400;  // free trial of a new guest; negative: already over
  std::map<std::string, Order> orders;
  CommerceSettings commerce;
  std::vector<json> smartPatches;  // merge patches over the smart-routing configuration, in order
  std::vector<Fault> faults;
  std::deque<json> requests;
  std::vector<json> telemetry;

  std::string assetBaseUrl() const;
  User* currentUser(const Request& req);
  User& requireUser(const Request& req);  // throws ApiError 401
  std::string issueToken(const User& user);
  User& addUser(User user);  // assigns the id and the connect password
  void recordDevice(const User& user, const Request& req, const std::string& uuid);
  std::string nextOrderId();
  // The node with this id and its region, or nulls.
  std::pair<const json*, const json*> findNode(int64_t id) const;
  const Table* table(const std::string& name) const;
  std::optional<Fault> takeFault(const std::string& path);  // counts the hit
  const Fault* peekFault(const std::string& path) const;

 private:
  int64_t nextUserId_ = 10001;
  int64_t nextOrder_ = 1;
};

// Seeded data (seed.cpp).
json seedRegions();  // images and logos starting with "/" live on the asset host
User seedDemoUser();

}  // namespace tavrix::sim
