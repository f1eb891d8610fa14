#include "simulator.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tavrix::sim {
namespace {

constexpr int64_t kDay = 86400;

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string dateTimeText(int64_t unixSeconds) {
  if (unixSeconds <= 0) return "";
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

std::string randomHex(size_t bytes) {
  static std::mutex m;
  static std::random_device rd;
  std::lock_guard<std::mutex> g(m);
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned v = rd() & 0xFF;
    out += hex[v >> 4];
    out += hex[v & 0xF];
  }
  return out;
}

std::string uuid4() {
  std::string h = randomHex(16);
  h[12] = '4';
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= body.size() && !body.empty()) {
    size_t amp = body.find('&', start);
    if (amp == std::string::npos) amp = body.size();
    const std::string part = body.substr(start, amp - start);
    if (!part.empty()) {
      const size_t eq = part.find('=');
      if (eq == std::string::npos) out[urlDecode(part)] = "";
      else out[urlDecode(part.substr(0, eq))] = urlDecode(part.substr(eq + 1));
    }
    start = amp + 1;
    if (amp == body.size()) break;
  }
  return out;
}

std::string field(const std::map<std::string, std::string>& form, const std::string& key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

int64_t toInt(const json& v, int64_t fallback = 0) {
  if (v.is_number()) return v.get<int64_t>();
  if (v.is_string()) {
    try {
      return std::stoll(v.get<std::string>());
    } catch (...) {
    }
  }
  return fallback;
}

// A business error: answered as an envelope with this code and message.
struct ApiError {
  int code;
  std::string msg;
};

const char* kOvpnProfile = R"(client
dev tun
proto udp
remote {HOST} 1194
resolv-retry infinite
nobind
persist-key
persist-tun
remote-cert-tls server
cipher AES-256-GCM
auth SHA256
verb 3
<ca>
-----BEGIN CERTIFICATE-----
TUlJQnNpbXVsYXRvci1wbGFjZWhvbGRlci1jZXJ0aWZpY2F0ZQ==
-----END CERTIFICATE-----
</ca>
)";

}  // namespace

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::ostringstream out;
  for (unsigned i = 0; i < len; ++i) out << std::hex << std::setw(2) << std::setfill('0') << int(digest[i]);
  return out.str();
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Fault Fault::fromJson(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a fault is a JSON object");
  Fault f;
  if (j.contains("path")) f.path = j.at("path").get<std::string>();
  if (j.contains("status")) f.status = j.at("status").get<int>();
  if (j.contains("delay_ms")) f.delayMs = j.at("delay_ms").get<int>();
  if (j.contains("body")) f.body = j.at("body").get<std::string>();
  if (j.contains("body_hex")) {
    // Raw bytes that JSON text cannot carry (malformed UTF-8 and the like).
    const std::string hex = j.at("body_hex").get<std::string>();
    if (hex.size() % 2 != 0) throw std::invalid_argument("body_hex needs an even number of digits");
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    f.body = bytes;
  }
  if (j.contains("envelope")) f.envelope = j.at("envelope");
  if (j.contains("code")) f.code = j.at("code");
  if (j.contains("msg")) f.msg = j.at("msg");
  if (j.contains("times")) f.times = j.at("times").get<int>();
  if (f.status < 100 || f.status > 599) throw std::invalid_argument("status must be 100..599");
  if (f.delayMs < 0) throw std::invalid_argument("delay_ms must not be negative");
  return f;
}

Simulator::Simulator(Options options) : options_(std::move(options)) {
  // Headers and body go out in separate writes; without this every answer on
  // a kept-alive connection waits for the client's delayed ACK.
  server_.set_tcp_nodelay(true);
  loadTables();
  resetState();
  routes();
}

std::string Simulator::baseUrl() const { return "http://" + options_.host + ":" + std::to_string(port_); }

int Simulator::bind() {
  if (options_.port == 0) {
    port_ = server_.bind_to_any_port(options_.host);
  } else {
    port_ = server_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  return port_;
}

void Simulator::run() { server_.listen_after_bind(); }
void Simulator::stop() { server_.stop(); }

void Simulator::loadTables() {
  const char* names[] = {"chnroutes2.txt", "gy4.txt", "gy6.txt", "17mon.txt", "ls.txt"};
  for (const char* name : names) {
    std::ifstream in(options_.dataDir + "/cidr/" + name, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read table ") + options_.dataDir + "/cidr/" + name);
    std::ostringstream content;
    content << in.rdbuf();
    tables_.push_back({name, content.str(), sha256Hex(content.str())});
  }
  // Addresses that always go through the tunnel (public resolvers and CDNs).
  const std::string proxy =
      "# addresses routed through the tunnel\n8.8.4.0/24\n8.8.8.0/24\n1.0.0.0/24\n1.1.1.0/24\n"
      "9.9.9.0/24\n208.67.222.0/24\n";
  tables_.push_back({"proxy_v4.txt", proxy, sha256Hex(proxy.substr(proxy.find('\n') + 1))});
}

void Simulator::resetState() {
  std::lock_guard<std::mutex> g(lock_);
  users_.clear();
  tokens_.clear();
  devices_.clear();
  orders_.clear();
  codes_.clear();
  requests_.clear();
  telemetry_.clear();
  faults_ = options_.faults;
  nextUserId_ = 10001;
  nextOrder_ = 1;

  User demo;
  demo.id = nextUserId_++;
  demo.email = "demo@tavrix.test";
  demo.username = "demo";
  demo.mobile = "13800138000";
  demo.password = "demo123456";
  demo.connectPassword = "cp-" + randomHex(8);
  demo.userType = 2;
  demo.freeTrialUntil = nowSeconds() - kDay;
  demo.vipBasicUntil = nowSeconds() + 30 * kDay;
  demo.inviteCode = "DEMO2024";
  users_[demo.id] = demo;

  auto node = [](int64_t id, const std::string& name, int level, const std::string& proto, json latency) {
    json n = {{"id", id}, {"name", name}, {"level", level}, {"protocol", proto},
              {"desc", name + " 线路"}, {"is_free", level == 0 ? 1 : 0}, {"recommended", id % 2}};
    if (!latency.is_null()) n["latency"] = latency;
    return n;
  };
  nodes_ = json::array({
      {{"region_id", 1}, {"title", "香港"}, {"image", "https://assets.example/flags/hk.png"},
       {"nodes", json::array({node(101, "香港 01", 0, "openvpn", nullptr), node(102, "香港 02", 0, "v2ray", "32"),
                              node(103, "香港 VIP", 1, "openvpn", nullptr)})}},
      {{"region_id", 2}, {"title", "日本"}, {"image", "https://assets.example/flags/jp.png"},
       {"nodes", json::array({node(201, "日本 01", 0, "openvpn", "48ms"), node(202, "日本 VIP", 1, "v2ray", nullptr)})}},
      {{"region_id", 3}, {"title", "美国"}, {"image", "https://assets.example/flags/us.png"},
       {"nodes", json::array({node(301, "美国 01", 0, "v2ray", nullptr), node(302, "美国 02", 0, "openvpn", 180)})}},
      {{"region_id", 4}, {"title", "新加坡"}, {"image", "https://assets.example/flags/sg.png"},
       {"nodes", json::array({node(401, "新加坡 01", 0, "openvpn", nullptr)})}},
  });
}

void Simulator::logRequest(const httplib::Request& req) {
  json headers = json::object();
  for (const auto& [k, v] : req.headers) headers[k] = v;
  json params = json::object();
  for (const auto& [k, v] : req.params) params[k] = v;
  requests_.push_back({{"method", req.method}, {"path", req.path}, {"headers", headers},
                       {"query", params}, {"body", req.body}});
  while (requests_.size() > 500) requests_.pop_front();
  if (!options_.quiet) std::fprintf(stderr, "sim: %s %s\n", req.method.c_str(), req.path.c_str());
}

std::optional<Fault> Simulator::takeFault(const std::string& path) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != "*" && it->path != path) continue;
    Fault f = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

void Simulator::api(const std::string& method, const std::string& path, Handler handler) {
  auto wrapped = [this, handler, path](const httplib::Request& req, httplib::Response& res) {
    std::optional<Fault> fault;
    {
      std::lock_guard<std::mutex> g(lock_);
      logRequest(req);
      fault = takeFault(path);
    }
    if (fault && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    const char* type = "application/json; charset=utf-8";
    if (fault && (fault->body || fault->envelope || fault->code)) {
      res.status = fault->status;
      if (fault->body) {
        res.set_content(*fault->body, type);
      } else if (fault->envelope) {
        res.set_content(fault->envelope->dump(), type);
      } else {
        json env = {{"code", *fault->code}};
        if (fault->msg) env["msg"] = *fault->msg;
        env["data"] = nullptr;
        res.set_content(env.dump(), type);
      }
      return;
    }
    const std::string ctype = req.get_header_value("Content-Type");
    std::map<std::string, std::string> form;
    if (ctype.rfind("application/x-www-form-urlencoded", 0) == 0) form = parseForm(req.body);
    for (const auto& [k, v] : req.params) form.emplace(k, v);
    json body = json::parse(req.body.empty() ? std::string("null") : req.body, nullptr, false);
    if (body.is_discarded()) body = nullptr;
    json env;
    try {
      std::lock_guard<std::mutex> g(lock_);
      env = {{"code", 200}, {"msg", "success"}, {"data", handler(req, form, body)}};
    } catch (const ApiError& e) {
      env = {{"code", e.code}, {"msg", e.msg}, {"data", nullptr}};
    } catch (const std::exception& e) {
      env = {{"code", 500}, {"msg", std::string("simulator error: ") + e.what()}, {"data", nullptr}};
    }
    res.status = fault ? fault->status : 200;
    res.set_content(env.dump(), type);
  };
  if (method == "GET") server_.Get(path, wrapped);
  else server_.Post(path, wrapped);
}

User* Simulator::currentUser(const httplib::Request& req) {
  std::string auth = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (auth.rfind(prefix, 0) != 0) return nullptr;
  auto t = tokens_.find(trim(auth.substr(prefix.size())));
  if (t == tokens_.end()) return nullptr;
  auto u = users_.find(t->second);
  return u == users_.end() ? nullptr : &u->second;
}

User& Simulator::requireUser(const httplib::Request& req) {
  User* u = currentUser(req);
  if (!u) throw ApiError{401, "登录已失效，请重新登录"};
  return *u;
}

std::string Simulator::issueToken(const User& user) {
  const std::string token = "tk_" + randomHex(20);
  tokens_[token] = user.id;
  return token;
}

void Simulator::recordDevice(const User& user, const httplib::Request& req, const std::string& uuid) {
  if (uuid.empty()) return;
  auto& list = devices_[user.id];
  for (const Device& d : list) {
    if (d.uuid == uuid) return;
  }
  Device d;
  d.uuid = uuid;
  d.brand = req.get_header_value("brand");
  d.oem = req.get_header_value("oem");
  d.ip = req.remote_addr;
  d.createTime = nowSeconds();
  d.version = static_cast<int>(toInt(json(req.get_header_value("version")), 1));
  list.push_back(d);
}

json Simulator::profile(const User& u, const std::string& token) const {
  json p = {{"id", u.id},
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
  if (!token.empty()) p["access_token"] = token;
  return p;
}

json Simulator::nodeJson(const json& n) const {
  json out = n;
  out.erase("protocol");
  return out;
}

json Simulator::nodeConfig(int64_t nodeId, bool switched, int64_t selected) const {
  for (const json& region : nodes_) {
    for (const json& n : region["nodes"]) {
      if (n["id"].get<int64_t>() != nodeId) continue;
      json c = {{"node_id", std::to_string(nodeId)}, {"level", n["level"]}, {"region_id", region["region_id"]},
                {"connection_type", n["protocol"]}, {"updated_at", dateTimeText(nowSeconds())},
                {"switched", switched ? 1 : 0}};
      if (selected > 0) c["selected_node_id"] = selected;
      if (n["protocol"] == "openvpn") {
        std::string profile = kOvpnProfile;
        if (!options_.ovpnFile.empty()) {
          std::ifstream in(options_.ovpnFile, std::ios::binary);
          std::ostringstream s;
          s << in.rdbuf();
          profile = s.str();
        }
        const size_t at = profile.find("{HOST}");
        if (at != std::string::npos) profile.replace(at, 6, "vpn" + std::to_string(nodeId) + ".sim.tavrix.test");
        c["protocol_type"] = "openvpn";
        c["config"] = profile;
      } else {
        const std::string host = "edge" + std::to_string(nodeId) + ".sim.tavrix.test";
        const std::string links =
            "vless://0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9@" + host +
            ":443?security=reality&sni=www.microsoft.com&fp=chrome&pbk=Zx9Kp2sQmY7rT4vB1nC8dE6fG3hJ5kL0mN2pQ4rS6tU"
            "&sid=6ba85179e30d4fc2&type=tcp&flow=xtls-rprx-vision#" + std::to_string(nodeId) + "-reality\n"
            "hy2://sim-password@" + host + ":8443?sni=" + host + "&obfs=salamander&obfs-password=sim-obfs&up_mbps=50"
            "&down_mbps=200#" + std::to_string(nodeId) + "-hy2\n"
            "tuic://5e4d3c2b-1a09-4f8e-9d7c-6b5a4f3e2d1c:sim-tuic@" + host +
            ":9443?congestion_control=bbr&alpn=h3&sni=" + host + "&udp_relay_mode=native#" + std::to_string(nodeId) +
            "-tuic\n";
        c["protocol_type"] = "v2ray_subscribe";
        c["subscribe"] = {{"mode", "base64"}, {"url", baseUrl() + "/sub/" + std::to_string(nodeId)},
                          {"body_base64", base64(links)}, {"updated_at", dateTimeText(nowSeconds())}};
      }
      return c;
    }
  }
  throw ApiError{404, "节点不存在"};
}

json Simulator::smartConfig() const {
  auto table = [this](const std::string& name) -> const Table& {
    for (const Table& t : tables_) {
      if (t.name == name) return t;
    }
    throw std::runtime_error("no table " + name);
  };
  const Table& dv4 = table("chnroutes2.txt");
  const Table& dv6 = table("gy6.txt");
  const Table& pv4 = table("proxy_v4.txt");
  return {{"mode", "smart"},
          {"default_action", "proxy"},
          {"update_interval_sec", 3600},
          {"version", "sim-" + dv4.sha256.substr(0, 12)},
          {"routing_id", 7},
          {"dns", {{"nameservers", {"223.5.5.5", "119.29.29.29", "8.8.8.8"}}}},
          {"rules",
           {{"direct_ips_url", baseUrl() + "/tables/" + dv4.name},
            {"direct_ips_v6_url", baseUrl() + "/tables/" + dv6.name},
            {"proxy_ips_url", baseUrl() + "/tables/" + pv4.name},
            {"proxy_ips_v6_url", ""}}},
          {"stats", {{"sha256", {{"direct_v4", dv4.sha256}, {"direct_v6", dv6.sha256}, {"proxy_v4", pv4.sha256}}}}},
          {"bypass", {{"ips", {"114.114.114.114", "223.5.5.0/24"}}, {"domains", {"localhost", "qq.com"}}}}};
}

json Simulator::orderJson(const Order& o) const {
  return {{"id", o.orderId},
          {"order_id", o.orderId},
          {"order_no", "NO" + o.orderId},
          {"product_name", o.productName},
          {"amount", o.amount},
          {"status", o.status},
          {"pay_type", o.payType},
          {"created_at", dateTimeText(o.createdAt)},
          {"paid_at", o.paidAt ? json(dateTimeText(o.paidAt)) : json(nullptr)},
          {"product_info", {{"title", o.productName}, {"discounted_price", o.amount}}}};
}

void Simulator::routes() {
  using Req = const httplib::Request&;
  using Form = const std::map<std::string, std::string>&;
  using Body = const json&;

  static const json kPlans = json::array({
      {{"id", 1}, {"title", "周卡"}, {"period", "weekly"}, {"list_price", "12"}, {"discounted_price", 9.9}, {"day", 7}},
      {{"id", 2}, {"title", "月卡"}, {"period", "monthly"}, {"list_price", 30}, {"discounted_price", "19.9"}, {"days", 30}},
      {{"id", 3}, {"title", "季卡"}, {"period", "quarterly"}, {"price", 88}, {"discount_price", 68}, {"duration_days", 90}},
      {{"id", 4}, {"name", "半年卡"}, {"period", "halfyear"}, {"list_price", 168}, {"discounted_price", 128}},
      {{"id", 5}, {"title", "年卡"}, {"period", "yearly"}, {"list_price", 298}, {"discounted_price", 198}, {"day", 0}},
  });

  // ---- account ----
  api("POST", "/api/user/guest/login", [this](Req req, Form f, Body) {
    const std::string device = field(f, "device_uuid");
    if (trim(device).empty()) throw ApiError{400, "缺少设备标识"};
    User* found = nullptr;
    for (auto& [id, u] : users_) {
      if (u.guest && u.deviceUuid == device) found = &u;
    }
    if (!found) {
      User g;
      g.id = nextUserId_++;
      g.guest = true;
      g.deviceUuid = device;
      g.connectPassword = "cp-" + randomHex(8);
      g.freeTrialUntil = nowSeconds() + kDay;
      g.inviteCode = "G" + std::to_string(g.id);
      found = &(users_[g.id] = g);
    }
    recordDevice(*found, req, device);
    return profile(*found, issueToken(*found));
  });

  api("POST", "/api/user/login", [this](Req req, Form f, Body) {
    const std::string account = trim(field(f, "account"));
    if (account.empty()) throw ApiError{400, "请输入账号"};
    User* user = nullptr;
    for (auto& [id, u] : users_) {
      if (!u.guest && (u.email == account || u.mobile == account || u.username == account)) user = &u;
    }
    if (f.count("password")) {
      if (!user || user->password != field(f, "password")) throw ApiError{1001, "账号或密码错误"};
    } else {
      auto c = codes_.find(field(f, "code_uuid"));
      if (c == codes_.end() || c->second.first != account || c->second.second != field(f, "verify_code")) {
        throw ApiError{1002, "验证码错误"};
      }
      codes_.erase(c);
      if (!user) {
        User m;
        m.id = nextUserId_++;
        (account.find('@') != std::string::npos ? m.email : m.mobile) = account;
        m.connectPassword = "cp-" + randomHex(8);
        m.freeTrialUntil = nowSeconds() + kDay;
        m.inviteCode = "M" + std::to_string(m.id);
        user = &(users_[m.id] = m);
      }
    }
    recordDevice(*user, req, field(f, "device_uuid"));
    return profile(*user, issueToken(*user));
  });

  api("POST", "/api/user/register", [this](Req req, Form f, Body) {
    const std::string account = trim(field(f, "account"));
    if (account.empty() || field(f, "password").empty()) throw ApiError{400, "请填写邮箱和密码"};
    for (auto& [id, u] : users_) {
      if (u.email == account) throw ApiError{1003, "该邮箱已注册"};
    }
    User m;
    m.id = nextUserId_++;
    m.email = account;
    m.password = field(f, "password");
    m.connectPassword = "cp-" + randomHex(8);
    m.freeTrialUntil = nowSeconds() + (field(f, "invite_code").empty() ? 1 : 2) * kDay;
    m.inviteCode = "R" + std::to_string(m.id);
    User& stored = users_[m.id] = m;
    recordDevice(stored, req, field(f, "device_uuid"));
    return profile(stored, issueToken(stored));
  });

  api("POST", "/api/user/code", [this](Req, Form f, Body) {
    const std::string account = trim(field(f, "account"));
    if (account.empty()) return json{{"result", false}, {"message", "账号不能为空"}};
    const std::string id = uuid4();
    codes_[id] = {account, options_.verifyCode};
    if (!options_.quiet) std::fprintf(stderr, "sim: verification code for %s is %s\n", account.c_str(), options_.verifyCode.c_str());
    return json{{"result", true}, {"code_uuid", id}};
  });

  api("POST", "/api/user/profile/query", [this](Req req, Form, Body) { return profile(requireUser(req), ""); });

  api("POST", "/api/user/login/logout", [this](Req req, Form, Body) {
    std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0) tokens_.erase(trim(auth.substr(7)));
    return json(nullptr);
  });

  api("POST", "/api/user/profile/update", [this](Req req, Form f, Body) {
    User& u = requireUser(req);
    const std::string name = trim(field(f, "username"));
    if (name.empty()) throw ApiError{400, "用户名不能为空"};
    if (u.usernameChanged) throw ApiError{1004, "用户名只能修改一次"};
    u.username = name;
    u.usernameChanged = true;
    return json(nullptr);
  });

  auto bind = [this](Req req, Form f, const std::string& key) {
    User& u = requireUser(req);
    const std::string value = trim(field(f, key));
    auto c = codes_.find(field(f, "code_uuid"));
    if (c == codes_.end() || c->second.first != value || c->second.second != field(f, "verify_code")) {
      throw ApiError{1002, "验证码错误"};
    }
    codes_.erase(c);
    (key == "email" ? u.email : u.mobile) = value;
    u.guest = false;
    return json(nullptr);
  };
  api("POST", "/api/user/profile/bind_email", [bind](Req req, Form f, Body) { return bind(req, f, "email"); });
  api("POST", "/api/user/profile/bind_mobile", [bind](Req req, Form f, Body) { return bind(req, f, "mobile"); });

  api("POST", "/api/user/profile/deactivate", [this](Req req, Form, Body) {
    User& u = requireUser(req);
    const int64_t id = u.id;
    for (auto it = tokens_.begin(); it != tokens_.end();) it = it->second == id ? tokens_.erase(it) : std::next(it);
    devices_.erase(id);
    users_.erase(id);
    return json(nullptr);
  });

  api("POST", "/api/reset/pass", [this](Req req, Form f, Body) {
    User& u = requireUser(req);
    if (field(f, "new_password").size() < 6) throw ApiError{400, "密码至少 6 位"};
    u.password = field(f, "new_password");
    return json(nullptr);
  });

  api("POST", "/api/cms/devices", [this](Req req, Form, Body) {
    User& u = requireUser(req);
    json list = json::array();
    for (const Device& d : devices_[u.id]) {
      list.push_back({{"id", list.size() + 1}, {"uid", u.id}, {"uuid", d.uuid}, {"brand", d.brand}, {"oem", d.oem},
                      {"create_time", d.createTime}, {"version", std::to_string(d.version)}, {"ip", d.ip}});
    }
    return json{{"list", list}};
  });

  api("POST", "/api/product/del_device", [this](Req req, Form f, Body) {
    User& u = requireUser(req);
    auto& list = devices_[u.id];
    const std::string uuid = field(f, "uuid");
    const size_t before = list.size();
    std::erase_if(list, [&uuid](const Device& d) { return d.uuid == uuid; });
    if (list.size() == before) throw ApiError{404, "设备不存在"};
    return json(nullptr);
  });

  // ---- commerce ----
  api("POST", "/api/product/list", [this](Req, Form f, Body) {
    const std::string platform = field(f, "platform");
    if (platform == "pc" && options_.noPcPlans) return json::array();
    if (platform != "pc" && platform != "android") return json::array();
    return kPlans;
  });

  api("GET", "/api/order/pay/channels", [](Req, Form, Body) {
    return json{{"channels",
                 {{{"id", 11}, {"name", "支付宝"}, {"supported_methods", {"alipay"}}},
                  {{"id", 12}, {"name", ""}, {"supported_methods", {"", "wxpay"}}},
                  {{"id", 13}, {"name", "银联"}, {"supported_methods", {""}}}}},
                {"pay_options",
                 {{{"channel_id", 11}, {"pay_type", "alipay"}, {"label", "支付宝"}, {"channel_name", "alipay-web"}}}}};
  });

  api("POST", "/api/order/android/pay", [this](Req req, Form, Body body) {
    User& u = requireUser(req);
    if (!body.is_object()) throw ApiError{400, "请求格式错误"};
    const int64_t productId = toInt(body.value("product_id", json(0)));
    const json* plan = nullptr;
    for (const json& p : kPlans) {
      if (p["id"].get<int64_t>() == productId) plan = &p;
    }
    if (!plan) throw ApiError{404, "套餐不存在"};
    Order o;
    o.orderId = std::to_string(nowSeconds()) + std::to_string(nextOrder_++);
    o.userId = u.id;
    o.productId = productId;
    o.productName = plan->value("title", plan->value("name", std::string("套餐")));
    const json price = plan->contains("discounted_price") ? (*plan)["discounted_price"] : (*plan)["discount_price"];
    o.amount = price.is_string() ? std::stod(price.get<std::string>()) : price.get<double>();
    o.payType = body.value("pay_type", std::string("alipay"));
    o.createdAt = nowSeconds();
    orders_[o.orderId] = o;
    return json{{"order_id", o.orderId}, {"pay_info", baseUrl() + "/pay/checkout?order_id=" + o.orderId},
                {"pay_type", o.payType}, {"pay_channel", body.value("channel_id", json(0))}};
  });

  auto markPaid = [this](Order& o) {
    if (o.status == 2) return;
    o.status = 2;
    o.paidAt = nowSeconds();
    auto it = users_.find(o.userId);
    if (it == users_.end()) return;
    User& u = it->second;
    int64_t days = 30;
    for (const json& p : kPlans) {
      if (p["id"].get<int64_t>() == o.productId) {
        const std::string period = p.value("period", std::string());
        days = period == "weekly" ? 7 : period == "quarterly" ? 90 : period == "halfyear" ? 180 : period == "yearly" ? 365 : 30;
      }
    }
    u.userType = 2;
    u.vipBasicUntil = std::max(u.vipBasicUntil, nowSeconds()) + days * kDay;
  };

  api("POST", "/api/order/android/queryStatus", [this, markPaid](Req req, Form f, Body) {
    requireUser(req);
    auto it = orders_.find(field(f, "order_id"));
    if (it == orders_.end()) throw ApiError{404, "订单不存在"};
    Order& o = it->second;
    if (o.status != 2 && ++o.queries >= options_.paidAfter) markPaid(o);
    return json{{"status", o.status == 2 ? "1" : "0"}};
  });

  api("POST", "/api/order/my/history", [this](Req req, Form, Body) {
    User& u = requireUser(req);
    json list = json::array();
    for (const auto& [id, o] : orders_) {
      if (o.userId == u.id) list.push_back(orderJson(o));
    }
    return json{{"list", list}, {"total", list.size()}};
  });

  api("GET", "/api/order/my/detail", [this](Req req, Form f, Body) {
    User& u = requireUser(req);
    auto it = orders_.find(field(f, "order_id"));
    if (it == orders_.end() || it->second.userId != u.id) throw ApiError{404, "订单不存在"};
    return orderJson(it->second);
  });

  server_.Get("/pay/checkout", [this, markPaid](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock_);
    logRequest(req);
    auto it = orders_.find(req.get_param_value("order_id"));
    if (it == orders_.end()) {
      res.status = 404;
      res.set_content("<html><body>订单不存在</body></html>", "text/html; charset=utf-8");
      return;
    }
    markPaid(it->second);
    res.set_content("<html><body><h1>支付成功</h1><p>模拟支付已完成，可以回到客户端。</p></body></html>",
                    "text/html; charset=utf-8");
  });

  // ---- rewards, notice, version ----
  api("POST", "/api/user/profile/shareInfo", [this](Req req, Form, Body) {
    User& u = requireUser(req);
    return json{{"invite_code", u.inviteCode},
                {"share_url", baseUrl() + "/invite?code=" + u.inviteCode},
                {"promotion_label", "邀请好友得时长"},
                {"promotion_introduce", "好友通过邀请码注册，双方各得 1 天加速时长"},
                {"invite_gift_duration", "1440"},
                {"qr_code", ""}};
  });

  api("POST", "/api/user/sign/info", [this](Req req, Form, Body) {
    User& u = requireUser(req);
    return json{{"signed", u.lastSignDay == nowSeconds() / kDay ? 1 : 0}, {"duration", 60}};
  });

  api("POST", "/api/user/sign/add", [this](Req req, Form, Body) {
    User& u = requireUser(req);
    const int64_t today = nowSeconds() / kDay;
    if (u.lastSignDay == today) throw ApiError{1005, "今日已签到"};
    u.lastSignDay = today;
    u.freeTrialUntil = std::max(u.freeTrialUntil, nowSeconds()) + 3600;
    return json{{"signed", 1}, {"duration", "60"}};
  });

  api("POST", "/api/cms/cms/notice", [](Req, Form, Body) {
    return json{{"list", {{{"title", "系统公告"}, {"content", "欢迎使用 Tavrix加速器"}},
                          {{"content", "  新加坡线路已上线  "}},
                          {{"content", ""}}}}};
  });

  api("GET", "/api/app/version/latest", [this](Req, Form, Body) {
    return json{{"version", "1.0.1"}, {"download_url", baseUrl() + "/download/tavrix-1.0.1.tar.gz"},
                {"force_update", "0"}};
  });

  // ---- nodes ----
  api("POST", "/api/server/node/region", [this](Req, Form, Body) {
    json list = json::array();
    for (const json& r : nodes_) {
      json nodes = json::array();
      for (const json& n : r["nodes"]) nodes.push_back(nodeJson(n));
      list.push_back({{"type", r["region_id"]}, {"title", r["title"]}, {"image", r["image"]}, {"list", nodes}});
    }
    return json{{"node_list", list}};
  });

  api("POST", "/api/server/node/level", [this](Req, Form, Body) {
    json normal = json::array(), advanced = json::array();
    for (const json& r : nodes_) {
      for (const json& n : r["nodes"]) (n["level"] == 1 ? advanced : normal).push_back(nodeJson(n));
    }
    return json::array({{{"type", 0}, {"name", "普通线路"}, {"nodes", normal}},
                        {{"type", 1}, {"name", "高级线路"}, {"nodes", advanced}}});
  });

  api("POST", "/api/server/node/default", [this](Req, Form, Body) {
    return json{{"default_node", nodeJson(nodes_[0]["nodes"][0])}};
  });

  api("POST", "/api/server/node/config", [this](Req req, Form f, Body) {
    requireUser(req);
    return nodeConfig(toInt(json(field(f, "node_id"))), false, 0);
  });

  api("POST", "/api/server/node/configByLoad", [this](Req req, Form, Body body) {
    requireUser(req);
    const int64_t current = body.is_object() ? toInt(body.value("current_node_id", json(0))) : 0;
    int64_t level = 0;
    for (const json& r : nodes_) {
      for (const json& n : r["nodes"]) {
        if (n["id"] == current) level = n["level"].get<int64_t>();
      }
    }
    for (const json& r : nodes_) {
      for (const json& n : r["nodes"]) {
        const int64_t id = n["id"].get<int64_t>();
        if (id != current && n["level"].get<int64_t>() == level) return nodeConfig(id, true, id);
      }
    }
    throw ApiError{404, "没有可切换的线路"};
  });

  api("POST", "/api/server/node/interaction", [this](Req req, Form, Body) {
    requireUser(req);
    return json(nullptr);
  });

  api("POST", "/api/server/routingTable/smartConfig", [this](Req req, Form, Body) {
    requireUser(req);
    return smartConfig();
  });

  server_.Get("/tables/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> g(lock_);
      logRequest(req);
    }
    for (const Table& t : tables_) {
      if (t.name == req.matches[1].str()) {
        res.set_content(t.content, "text/plain; charset=utf-8");
        return;
      }
    }
    res.status = 404;
  });

  // ---- log service ----
  server_.Post("/logstores/flutter4plat/track", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock_);
    json body = json::parse(req.body, nullptr, false);
    telemetry_.push_back({{"content_type", req.get_header_value("Content-Type")},
                          {"apiversion", req.get_header_value("x-log-apiversion")},
                          {"bodyrawsize", req.get_header_value("x-log-bodyrawsize")},
                          {"actual_size", req.body.size()},
                          {"raw", req.body},
                          {"body", body.is_discarded() ? json(req.body) : body}});
    res.status = 200;
  });

  // ---- control ----
  server_.Get("/_sim/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"ok\":true}", "application/json");
  });
  server_.Get("/_sim/requests", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock_);
    res.set_content(json(requests_).dump(), "application/json; charset=utf-8");
  });
  server_.Get("/_sim/telemetry", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock_);
    res.set_content(json(telemetry_).dump(), "application/json; charset=utf-8");
  });
  server_.Post("/_sim/clear", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock_);
    requests_.clear();
    telemetry_.clear();
    res.set_content("{\"ok\":true}", "application/json");
  });
  server_.Post("/_sim/faults", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      const json j = json::parse(req.body);
      std::lock_guard<std::mutex> g(lock_);
      if (j.is_array()) {
        for (const json& f : j) faults_.push_back(Fault::fromJson(f));
      } else {
        faults_.push_back(Fault::fromJson(j));
      }
      res.set_content("{\"ok\":true}", "application/json");
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(json{{"error", e.what()}}.dump(), "application/json");
    }
  });
  server_.Delete("/_sim/faults", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock_);
    faults_.clear();
    res.set_content("{\"ok\":true}", "application/json");
  });
  server_.Post("/_sim/reset", [this](const httplib::Request&, httplib::Response& res) {
    resetState();
    res.set_content("{\"ok\":true}", "application/json");
  });
  server_.Post("/_sim/session/revoke", [this](const httplib::Request&, httplib::Response& res) {
    // Every issued token stops working, as when the account signs in elsewhere.
    std::lock_guard<std::mutex> g(lock_);
    tokens_.clear();
    res.set_content("{\"ok\":true}", "application/json");
  });
}

}  // namespace tavrix::sim
