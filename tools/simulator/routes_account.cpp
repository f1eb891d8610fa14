// Accounts: guest, password and code sign-in, registration, profile, binding,
// devices, password reset, deletion.
#include <cstdio>

#include "routes.h"
#include "util.h"

namespace tavrix::sim {
namespace {

json profile(const User& u, const std::string& token) {
  json p = {
      {"id", u.id},
      {"is_guest", u.guest ? 1 : 0},
      {"username", u.username},
      {"email", u.email.empty() ? json(nullptr) : json(u.email)},
      {"mobile", u.mobile.empty() ? json(nullptr) : json(u.mobile)},
      {"connect_password", u.connectPassword},
      {"user_type", std::to_string(u.userType)},
      {"free_trial_expired", dateTimeText(u.freeTrialUntil)},
      {"vip_basic_expired", u.vipBasicUntil ? json(dateTimeText(u.vipBasicUntil)) : json(nullptr)},
      {"vip_high_expired", u.vipHighUntil ? json(dateTimeText(u.vipHighUntil)) : json(nullptr)},
      {"device_num", 3},
      {"country_code", "86"}};
  // Only sign-in paths pass a token; queryProfile passes an empty one, so its answer has no
  // access_token member.
  if (!token.empty()) p["access_token"] = token;
  return p;
}

json signedIn(State& s, User& u, const Request& req, const std::string& device) {
  // The device is recorded before the token is issued, so every sign-in route also fills the
  // device list.
  s.recordDevice(u, req, device);
  return profile(u, s.issueToken(u));
}

json guestLogin(State& s, const Request& req) {
  const std::string device = req.field("device_uuid");
  if (trim(device).empty()) throw ApiError{400, "缺少设备标识"};
  // A guest is found again by its device uuid, so repeated guest logins from one device share one
  // account and keep its original trial end.
  for (auto& [id, u] : s.users) {
    if (u.guest && u.deviceUuid == device) return signedIn(s, u, req, device);
  }
  User g;
  g.guest = true;
  g.deviceUuid = device;
  // New guests get guestTrialSeconds, which /_sim/guests can change; this affects only guests
  // created afterwards.
  g.freeTrialUntil = nowSeconds() + s.guestTrialSeconds;
  return signedIn(s, s.addUser(g), req, device);
}

bool takeCode(State& s, const Request& req, const std::string& account) {
  // codes maps a code_uuid to its account and code. A code is spent only on a full match; a wrong
  // account or code leaves it usable.
  auto c = s.codes.find(req.field("code_uuid"));
  if (c == s.codes.end() || c->second.first != account ||
      c->second.second != req.field("verify_code"))
    return false;
  s.codes.erase(c);
  return true;
}

User& codeAccount(State& s, User* found, const std::string& account) {
  if (found) return *found;
  User m;
  (account.find('@') != std::string::npos ? m.email : m.mobile) = account;
  m.freeTrialUntil = nowSeconds() + kDay;
  return s.addUser(m);
}

json login(State& s, const Request& req) {
  const std::string account = trim(req.field("account"));
  if (account.empty()) throw ApiError{400, "请输入账号"};
  User* user = nullptr;
  // There is no break, so when several non-guest users match, the last one in users order wins.
  // Guests are never matched here.
  for (auto& [id, u] : s.users) {
    if (!u.guest && (u.email == account || u.mobile == account || u.username == account)) user = &u;
  }
  // The presence of a password field, even an empty one, selects the password path; an unknown
  // account and a wrong password give the same error.
  if (req.form.count("password")) {
    if (!user || user->password != req.field("password")) throw ApiError{1001, "账号或密码错误"};
    return signedIn(s, *user, req, req.field("device_uuid"));
  }
  if (!takeCode(s, req, account)) throw ApiError{1002, "验证码错误"};
  return signedIn(s, codeAccount(s, user, account), req, req.field("device_uuid"));
}

json registerAccount(State& s, const Request& req) {
  const std::string account = trim(req.field("account"));
  if (account.empty() || req.field("password").empty()) throw ApiError{400, "请填写邮箱和密码"};
  for (auto& [id, u] : s.users) {
    // Duplicates are checked against every user's email, guests included, but not against mobiles
    // or usernames.
    if (u.email == account) throw ApiError{1003, "该邮箱已注册"};
  }
  User m;
  m.email = account;
  m.password = req.field("password");
  // The trial is one day, or two when any invite_code is sent.
  m.freeTrialUntil = nowSeconds() + (req.field("invite_code").empty() ? 1 : 2) * kDay;
  User& stored = s.addUser(m);
  // The invite code is set after addUser because it is built from the id the stored user received.
  stored.inviteCode = "R" + std::to_string(stored.id);
  return signedIn(s, stored, req, req.field("device_uuid"));
}

json sendCode(State& s, const Request& req) {
  const std::string account = trim(req.field("account"));
  // An empty account is reported inside the data as result false instead of by an ApiError.
  if (account.empty()) return json{{"result", false}, {"message", "账号不能为空"}};
  const std::string id = uuid4();
  // Every call makes a new uuid, and the code is always options.verifyCode; earlier uuids stay
  // valid until spent.
  s.codes[id] = {account, s.options.verifyCode};
  if (!s.options.quiet) {
    std::fprintf(stderr, "sim: verification code for %s is %s\n", account.c_str(),
                 s.options.verifyCode.c_str());
  }
  return json{{"result", true}, {"code_uuid", id}};
}

json queryProfile(State& s, const Request& req) { return profile(s.requireUser(req), ""); }

json logout(State& s, const Request& req) {
  const std::string auth = req.header("authorization");
  // No sign-in is required; a missing or non-Bearer header just leaves every token in place.
  if (auth.rfind("Bearer ", 0) == 0) s.tokens.erase(trim(auth.substr(7)));
  return nullptr;
}

json updateProfile(State& s, const Request& req) {
  User& u = s.requireUser(req);
  const std::string name = trim(req.field("username"));
  if (name.empty()) throw ApiError{400, "用户名不能为空"};
  if (u.usernameChanged) throw ApiError{1004, "用户名只能修改一次"};
  u.username = name;
  u.usernameChanged = true;
  return nullptr;
}

json bind(State& s, const Request& req, const std::string& key) {
  User& u = s.requireUser(req);
  const std::string value = trim(req.field(key));
  // The code must have been sent to the new address or number itself; binding also turns a guest
  // into a full account.
  if (!takeCode(s, req, value)) throw ApiError{1002, "验证码错误"};
  (key == "email" ? u.email : u.mobile) = value;
  u.guest = false;
  return nullptr;
}

json bindEmail(State& s, const Request& req) { return bind(s, req, "email"); }
json bindMobile(State& s, const Request& req) { return bind(s, req, "mobile"); }

json deactivate(State& s, const Request& req) {
  const int64_t id = s.requireUser(req).id;
  // Tokens, devices and the user go, but orders are left in s.orders.
  std::erase_if(s.tokens, [id](const auto& t) { return t.second == id; });
  s.devices.erase(id);
  s.users.erase(id);
  return nullptr;
}

json resetPassword(State& s, const Request& req) {
  User& u = s.requireUser(req);
  // The length is counted in bytes, so six multi-byte characters pass easily.
  if (req.field("new_password").size() < 6) throw ApiError{400, "密码至少 6 位"};
  u.password = req.field("new_password");
  return nullptr;
}

json listDevices(State& s, const Request& req) {
  User& u = s.requireUser(req);
  json list = json::array();
  for (const Device& d : s.devices[u.id]) {
    // id is the 1-based position in the list, so it shifts when an earlier device is deleted.
    list.push_back({{"id", list.size() + 1},
                    {"uid", u.id},
                    {"uuid", d.uuid},
                    {"brand", d.brand},
                    {"oem", d.oem},
                    {"create_time", d.createTime},
                    {"version", std::to_string(d.version)},
                    {"ip", d.ip}});
  }
  return json{{"list", list}};
}

json deleteDevice(State& s, const Request& req) {
  auto& list = s.devices[s.requireUser(req).id];
  const std::string uuid = req.field("uuid");
  // Every device with the given uuid is removed; 404 only when none matched.
  if (std::erase_if(list, [&uuid](const Device& d) { return d.uuid == uuid; }) == 0) {
    throw ApiError{404, "设备不存在"};
  }
  return nullptr;
}

}  // namespace

std::vector<ApiRoute> accountRoutes() {
  return {
      {"POST", "/api/user/guest/login", guestLogin},
      {"POST", "/api/user/login", login},
      {"POST", "/api/user/register", registerAccount},
      {"POST", "/api/user/code", sendCode},
      {"POST", "/api/user/profile/query", queryProfile},
      {"POST", "/api/user/login/logout", logout},
      {"POST", "/api/user/profile/update", updateProfile},
      {"POST", "/api/user/profile/bind_email", bindEmail},
      {"POST", "/api/user/profile/bind_mobile", bindMobile},
      {"POST", "/api/user/profile/deactivate", deactivate},
      {"POST", "/api/reset/pass", resetPassword},
      {"POST", "/api/cms/devices", listDevices},
      {"POST", "/api/product/del_device", deleteDevice},
  };
}

}  // namespace tavrix::sim
