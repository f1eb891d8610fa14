// The vendor API simulator: every endpoint the client calls, answered from
// in-memory state with the API's envelope, plus the log service's tracking
// endpoint, the routing tables, and control endpoints for tests.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::sim {

using nlohmann::json;

// A failure the simulator injects into matching requests.
struct Fault {
  std::string path = "*";               // exact request path, or "*" for every API path
  int status = 200;                     // HTTP status of the answer
  int delayMs = 0;                      // wait before answering
  std::optional<std::string> body;      // raw body, sent as is ("body", or "body_hex" for bytes)
  std::optional<json> envelope;         // JSON body, sent as is
  std::optional<json> code;             // envelope code (number or text)
  std::optional<json> msg;              // envelope msg (absent when not given)
  int times = -1;                       // how many requests it hits; -1 until cleared
  static Fault fromJson(const json& j);  // throws std::invalid_argument
};

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string dataDir;
  std::vector<Fault> faults;
  int paidAfter = 2;                    // status queries before an order turns paid
  bool noPcPlans = false;               // plans only for "android"
  std::string ovpnFile;                 // profile served for OpenVPN nodes
  std::string verifyCode = "123456";
  bool quiet = false;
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

struct Order {
  std::string orderId;
  int64_t userId = 0;
  int64_t productId = 0;
  std::string productName, payType;
  double amount = 0;
  int status = 1;  // 1 pending, 2 paid
  int queries = 0;
  int64_t createdAt = 0, paidAt = 0;
};

struct Table {
  std::string name;    // file name under /tables/
  std::string content;
  std::string sha256;  // lower-case hex
};

class Simulator {
 public:
  explicit Simulator(Options options);
  // Binds (port 0 picks a free one) and returns the port, or -1.
  int bind();
  void run();   // serves until stop()
  void stop();
  std::string baseUrl() const;

 private:
  using Handler = std::function<json(const httplib::Request&, const std::map<std::string, std::string>& form,
                                     const json& body)>;
  void routes();
  void api(const std::string& method, const std::string& path, Handler handler);
  void resetState();
  void loadTables();

  // Helpers used by handlers (state lock held).
  User* currentUser(const httplib::Request& req);
  User& requireUser(const httplib::Request& req);
  std::string issueToken(const User& user);
  void recordDevice(const User& user, const httplib::Request& req, const std::string& uuid);
  json profile(const User& user, const std::string& token) const;
  json nodeJson(const json& node) const;
  json nodeConfig(int64_t nodeId, bool switched, int64_t selected) const;
  json smartConfig() const;
  json orderJson(const Order& o) const;
  std::optional<Fault> takeFault(const std::string& path);
  void logRequest(const httplib::Request& req);

  Options options_;
  httplib::Server server_;
  int port_ = -1;

  mutable std::mutex lock_;
  std::map<int64_t, User> users_;
  std::map<std::string, int64_t> tokens_;
  std::map<int64_t, std::vector<Device>> devices_;
  std::map<std::string, Order> orders_;
  std::map<std::string, std::pair<std::string, std::string>> codes_;  // code_uuid -> (account, code)
  std::vector<Fault> faults_;
  std::deque<json> requests_;
  std::vector<json> telemetry_;
  json nodes_;     // array of regions, each {"region", "title", "nodes": [...]}
  std::vector<Table> tables_;
  int64_t nextUserId_ = 10001;
  int64_t nextOrder_ = 1;
};

std::string sha256Hex(const std::string& bytes);
std::string base64(const std::string& bytes);

}  // namespace tavrix::sim
