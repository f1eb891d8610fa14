// The simulator's knobs, checked over plain HTTP the way the client's tests
// and the demo depend on them.
#include "simulator.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netdb.h>

#include <thread>

#include "options.h"
#include "temp_dir.h"
#include "util.h"

#ifdef TAVRIX_HAVE_QT_GUI
#include <QImage>
#endif

namespace {

using nlohmann::json;
using tavrix::sim::sha256Hex;

// A simulator on a free port of 127.0.0.1, served by a thread of this process.
class Running {
 public:
  // Prepends a program name so that parseOptions sees the test's arguments as argv[1] onward; argv
  // holds pointers into args, which stays alive for the whole call.
  explicit Running(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "tavrix_api_simulator");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    tavrix::sim::Options options =
        tavrix::sim::parseOptions(static_cast<int>(argv.size()), argv.data());
    // These are set after parsing, so the data folder and quiet output hold whatever arguments a
    // test passes.
    options.dataDir = TAVRIX_SIM_DATA_DIR;
    options.quiet = true;
    sim_ = std::make_unique<tavrix::sim::Simulator>(options);
    port_ = sim_->bind();
    // bind returns the port it chose; zero or less is treated as failure, and the object is never
    // constructed.
    if (port_ <= 0) throw std::runtime_error("simulator did not bind");
    // run executes on its own thread so the test body can make blocking HTTP calls to it.
    thread_ = std::thread([this] { sim_->run(); });
    // Polls the health route up to 200 times at 10 ms each, about two seconds; the constructor
    // returns even if it never answers, leaving later requests to fail.
    for (int i = 0; i < 200 && !client().Get("/_sim/health"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Running() {
    // stop comes before join because the thread ends only when run returns.
    sim_->stop();
    thread_.join();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    // A new client per call with keep-alive off means each request goes over its own connection.
    c.set_keep_alive(false);
    return c;
  }
  std::string base() const { return sim_->baseUrl(); }

  // Any answer other than 200 throws, so a knob the simulator rejects fails the test instead of
  // being ignored.
  json control(const std::string& path, const json& body) {
    auto res = client().Post(path, body.dump(), "application/json");
    if (!res || res->status != 200) throw std::runtime_error("control call failed: " + path);
    return json::parse(res->body);
  }
  void clearFaults() { client().Delete("/_sim/faults"); }
  void reset() {
    client().Post("/_sim/reset", "", "text/plain");
    token_.clear();  // every token is gone with the accounts
  }

  // The data of an API call as the demo account, or the whole envelope when it failed.
  json api(const std::string& path, const std::string& form, const json& body = nullptr) {
    // The token comes from token(), which logs in on first use, so every API call acts as the demo
    // account.
    httplib::Headers headers = {{"Authorization", "Bearer " + token()}};
    // A null body sends the form fields; any other body is sent as JSON instead.
    auto res = body.is_null()
                   ? client().Post(path, headers, form, "application/x-www-form-urlencoded")
                   : client().Post(path, headers, body.dump(), "application/json");
    if (!res) throw std::runtime_error("no answer from " + path);
    const json env = json::parse(res->body);
    return env["code"] == 200 ? env["data"] : env;
  }

  std::string token() {
    // The token is fetched once and cached until reset() clears it.
    if (token_.empty()) {
      auto res = client().Post("/api/user/login", "account=demo@tavrix.test&password=demo123456",
                               "application/x-www-form-urlencoded");
      token_ = json::parse(res->body)["data"]["access_token"].get<std::string>();
    }
    return token_;
  }

 private:
  std::unique_ptr<tavrix::sim::Simulator> sim_;
  std::thread thread_;
  int port_ = 0;
  std::string token_;
};

// The client's digest rule: the whole body, or the bytes after a first line
// that is a "#" comment.
bool digestAccepts(const std::string& body, const std::string& digest) {
  if (sha256Hex(body) == digest) return true;
  // Without a newline, only the whole-body digest can match.
  const size_t lf = body.find('\n');
  return lf != std::string::npos && tavrix::sim::trim(body.substr(0, lf)).rfind('#', 0) == 0 &&
         sha256Hex(body.substr(lf + 1)) == digest;
}

httplib::Result fetch(Running& sim, const std::string& method, const std::string& path) {
  if (method == "GET") return sim.client().Get(path);
  // Every non-GET route is probed with a POST carrying an empty JSON array.
  return sim.client().Post(path, "[]", "application/json");
}

TEST(SimulatorFaults, ShapeTheAnswerOfEveryKindOfRoute) {
  Running sim;
  // Seven routes times six rules gives 42 probes, so every rule is checked on every kind of route.
  const std::pair<const char*, const char*> routes[] = {
      {"POST", "/api/cms/cms/notice"}, {"POST", "/api/server/routingTable/smartConfig"},
      {"GET", "/tables/gy6.txt"},      {"POST", "/logstores/flutter4plat/track"},
      {"GET", "/privacy-policy.html"}, {"GET", "/pay/checkout"},
      {"GET", "/flags/jp.png"},
  };
  struct Case {
    json rule;
    std::function<void(const httplib::Result&)> check;
  };
  // The pad sizes are 2097152 bytes (2 MiB) and one byte more, so padding is checked at that size
  // and just past it; the truncated case expects no result at all.
  const Case cases[] = {
      {{{"status", 503}}, [](const auto& r) { EXPECT_EQ(r->status, 503); }},
      {{{"pad_to", 2097152}}, [](const auto& r) { EXPECT_EQ(r->body.size(), 2097152u); }},
      {{{"pad_to", 2097153}}, [](const auto& r) { EXPECT_EQ(r->body.size(), 2097153u); }},
      {{{"bad_utf8", true}},
       [](const auto& r) { EXPECT_NE(r->body.find("\xC3\x28"), std::string::npos); }},
      {{{"pad_to", 64}, {"truncate_at", 3}},
       [](const auto& r) { EXPECT_FALSE(r) << "a cut answer reads as whole"; }},
      {{{"body", "x"}}, [](const auto& r) { EXPECT_EQ(r->body, "x"); }},
  };
  for (const auto& [method, path] : routes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path) + " " + c.rule.dump());
      // Faults are cleared before each case so that a rule left over from the previous case cannot
      // stack with this one.
      sim.clearFaults();
      json rule = c.rule;
      rule["path"] = path;
      // times 1 limits the rule to a single answer, which the second fetch below relies on.
      rule["times"] = 1;
      sim.control("/_sim/faults", rule);
      const auto res = fetch(sim, method, path);
      // Only the truncating rule is allowed to yield no result; every other rule must still
      // produce an answer to check.
      if (!c.rule.contains("truncate_at")) {
        ASSERT_TRUE(res);
      }
      c.check(res);
      const auto after = fetch(sim, method, path);  // the rule was used up
      ASSERT_TRUE(after);
      // These checks target the two rules with easy marks to spot: neither the padded size nor the
      // injected body may show up again.
      EXPECT_LT(after->body.size(), 2097152u);
      EXPECT_NE(after->body, "x");
    }
  }
}

TEST(SimulatorFaults, RejectUnknownMembersAndMatchPrefixes) {
  Running sim;
  // A member the fault endpoint does not know, here delay, is refused with 400 rather than
  // ignored.
  EXPECT_EQ(
      sim.client().Post("/_sim/faults", R"({"path":"/x","delay":5})", "application/json")->status,
      400);
  // A negative size is refused in the same way.
  EXPECT_EQ(sim.client().Post("/_sim/faults", R"({"pad_to":-1})", "application/json")->status, 400);
  // A trailing * matches by prefix, so /tables/ls.txt is hit while pages outside /tables are not.
  sim.control("/_sim/faults", {{"path", "/tables/*"}, {"status", 404}});
  EXPECT_EQ(sim.client().Get("/tables/ls.txt")->status, 404);
  EXPECT_EQ(sim.client().Get("/user-agreement.html")->status, 200);
  sim.control("/_sim/faults", {{"path", "*"}, {"status", 502}});  // "*" is every API path only
  EXPECT_EQ(sim.client().Get("/user-agreement.html")->status, 200);
  EXPECT_EQ(sim.client().Post("/api/cms/cms/notice", "", "text/plain")->status, 502);
}

TEST(SimulatorSmartRouting, DigestsAndVersionFollowTheBodiesServed) {
  Running sim;
  // Each row names a table part and a fault on that part's table; a null rule means the plain
  // table is served.
  const std::pair<const char*, json> rows[] = {
      {"direct_v4", nullptr},
      {"proxy_v4", nullptr},  // opens with a comment line
      {"direct_v4", {{"path", "/tables/chnroutes2.txt"}, {"pad_to", 2097152}}},
      {"direct_v6", {{"path", "/tables/gy6.txt"}, {"bad_utf8", true}}},
      {"proxy_v6", {{"path", "/tables/proxy_v6.txt"}, {"body", "# ours\n10.0.0.0/8\n"}}},
  };
  // The version with no faults active, compared below with the version seen under each fault.
  const std::string plainVersion = sim.api("/api/server/routingTable/smartConfig", "")["version"];
  for (const auto& [part, rule] : rows) {
    SCOPED_TRACE(std::string(part) + " " + rule.dump());
    sim.clearFaults();
    if (!rule.is_null()) sim.control("/_sim/faults", rule);
    const json config = sim.api("/api/server/routingTable/smartConfig", "");
    // Maps the part's digest key to the member of rules that holds its table's URL; for example,
    // proxy_v4 maps to proxy_ips_url.
    const std::string urlKey = std::string(part) == "direct_v4"   ? "direct_ips_url"
                               : std::string(part) == "direct_v6" ? "direct_ips_v6_url"
                               : std::string(part) == "proxy_v4"  ? "proxy_ips_url"
                                                                  : "proxy_ips_v6_url";
    const std::string url = config["rules"][urlKey];
    // The URLs are absolute on the simulator's base, so stripping the base leaves the path this
    // client needs.
    auto res = sim.client().Get(url.substr(sim.base().size()));
    ASSERT_TRUE(res);
    // The digest in the configuration must accept exactly the bytes the table route served, faults
    // included.
    EXPECT_TRUE(digestAccepts(res->body, config["stats"]["sha256"][part]));
    if (!rule.is_null()) {
      EXPECT_NE(config["version"], plainVersion) << "a changed table keeps its version";
    }
  }
}

TEST(SimulatorSmartRouting, ControlPatchesTheConfiguration) {
  Running sim;
  // The first patch sets top-level fields and the nested dns and bypass lists; the second patch
  // must merge with it rather than replace it.
  sim.control("/_sim/smart-config", {{"mode", "global"},
                                     {"default_action", "direct"},
                                     {"update_interval_sec", 60},
                                     {"dns", {{"nameservers", {"127.0.0.53"}}}},
                                     {"bypass", {{"domains", {"localhost"}}}}});
  // Points direct_v4 at another table and empties direct_v6's URL, which is why direct_v6 has no
  // digest below.
  sim.control(
      "/_sim/smart-config",
      {{"rules", {{"direct_ips_url", sim.base() + "/tables/ls.txt"}, {"direct_ips_v6_url", ""}}},
       {"stats", {{"sha256", {{"proxy_v4", "00"}}}}}});
  json c = sim.api("/api/server/routingTable/smartConfig", "");
  EXPECT_EQ(c["mode"], "global");
  EXPECT_EQ(c["default_action"], "direct");
  EXPECT_EQ(c["update_interval_sec"], 60);
  EXPECT_EQ(c["dns"]["nameservers"], json::array({"127.0.0.53"}));
  EXPECT_EQ(c["bypass"]["domains"], json::array({"localhost"}));
  EXPECT_EQ(c["bypass"]["ips"].size(), 2u) << "a patch replaces only what it names";
  // The direct_v4 digest is recomputed from the newly pointed table, while proxy_v4 keeps the
  // literal value patched in.
  EXPECT_EQ(c["stats"]["sha256"]["direct_v4"], sha256Hex(sim.client().Get("/tables/ls.txt")->body));
  EXPECT_FALSE(c["stats"]["sha256"].contains("direct_v6")) << "an empty part has no digest";
  EXPECT_EQ(c["stats"]["sha256"]["proxy_v4"], "00");
  // DELETE drops both patches, bringing back smart mode and all four digests.
  sim.client().Delete("/_sim/smart-config");
  c = sim.api("/api/server/routingTable/smartConfig", "");
  EXPECT_EQ(c["mode"], "smart");
  EXPECT_EQ(c["stats"]["sha256"].size(), 4u);
}

TEST(SimulatorSmartRouting, BypassDomainsResolveWithoutTheInternet) {
  Running sim;
  const json domains = sim.api("/api/server/routingTable/smartConfig", "")["bypass"]["domains"];
  int looked = 0;
  for (const json& d : domains) {
    const std::string name = d;
    if (name.find('*') != std::string::npos || name.find('/') != std::string::npos)
      continue;  // skipped by the client
    addrinfo* found = nullptr;
    // getaddrinfo is called without hints; a nonzero result means the name does not resolve on
    // this machine.
    EXPECT_EQ(getaddrinfo(name.c_str(), nullptr, nullptr, &found), 0) << name;
    if (found) freeaddrinfo(found);
    ++looked;
  }
  // Ensures at least one name was looked up, so the loop cannot pass by skipping every entry.
  EXPECT_GT(looked, 0);
}

TEST(SimulatorNodes, ConfigByLoadHonoursItsBodyAndTheChosenAnswer) {
  Running sim;
  struct Row {
    json answer;  // null: auto
    json body;
    int64_t node, selected;  // selected 0: absent
    int switched;
    bool empty;
  };
  const json client = {
      {"exclude_current", true}, {"same_level", true}, {"same_connection_type", false}};
  // Builds a request body from the client defaults plus the current node, and merge_patch lets a
  // row override one flag; for example, with(101, {{"exclude_current", false}}) expects node 101
  // back, with no selected node and no switch.
  auto with = [&client](int64_t current, json extra = json::object()) {
    json b = client;
    b["current_node_id"] = current;
    b.merge_patch(extra);
    return b;
  };
  const Row rows[] = {
      {nullptr, with(101), 102, 102, 1, false},
      {nullptr, with(101, {{"exclude_current", false}}), 101, 0, 0, false},
      {nullptr, with(103), 202, 202, 1, false},  // an advanced line stays advanced
      {nullptr, with(101, {{"same_connection_type", true}}), 201, 201, 1, false},
      {nullptr, with(401), 101, 101, 1, false},
      {{{"answer", "not_switched"}}, with(101), 101, 0, 0, false},
      {{{"answer", "same_node"}}, with(201), 201, 201, 1, false},
      {{{"answer", "empty"}}, with(101), 102, 102, 1, true},
      {{{"answer", "empty"}, {"switched", false}}, with(201), 101, 0, 0, true},
      {{{"answer", "node"}, {"node_id", 202}}, with(101), 202, 202, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer.dump() + " " + r.body.dump());
    // The answer mode is set on every row, auto included, so a previous row's mode never carries
    // over.
    sim.control("/_sim/config-by-load", r.answer.is_null() ? json{{"answer", "auto"}} : r.answer);
    const json c = sim.api("/api/server/node/configByLoad", "", r.body);
    // node_id comes back as a string, so the expected number is converted before comparing.
    EXPECT_EQ(c["node_id"], std::to_string(r.node));
    // A missing selected_node_id reads as 0, which matches the rows' convention for absent.
    EXPECT_EQ(c.value("selected_node_id", int64_t{0}), r.selected);
    EXPECT_EQ(c["switched"], r.switched);
    // OpenVPN nodes carry their text in config; other nodes carry it in the subscription's
    // body_base64.
    const std::string text =
        c["protocol_type"] == "openvpn" ? c["config"] : c["subscribe"]["body_base64"];
    EXPECT_EQ(text.empty(), r.empty);
  }
}

std::string createOrder(Running& sim) {
  // Places an order for product 1 as a pc client and returns its order_id.
  return sim.api(
      "/api/order/android/pay", "",
      {{"product_id", 1}, {"plat", "pc"}, {"channel_id", 11}, {"pay_type", "alipay"}})["order_id"];
}

TEST(SimulatorCommerce, StatusQueriesEndAsConfigured) {
  Running sim;
  // Each row pairs commerce settings with the statuses returned by three successive queries; for
  // example, with paid_after 3 in number form, the first two queries give 0 and the third gives 1.
  const std::pair<json, json> rows[] = {
      {json::object(), json::array({"0", "1", "1"})},
      {{{"outcome", "refunded"}}, json::array({"0", "2", "2"})},
      {{{"outcome", "failed"}, {"paid_after", 1}}, json::array({"3", "3", "3"})},
      {{{"paid_after", -1}}, json::array({"0", "0", "0"})},
      {{{"query_status", "number"}, {"paid_after", 3}}, json::array({0, 0, 1})},
  };
  for (const auto& [settings, expected] : rows) {
    SCOPED_TRACE(settings.dump());
    // reset runs first so that each row's order is made against fresh accounts; the cached token
    // is dropped along with them.
    sim.reset();
    sim.control("/_sim/commerce", settings);
    const std::string id = createOrder(sim);
    json seen = json::array();
    for (size_t i = 0; i < expected.size(); ++i) {
      seen.push_back(sim.api("/api/order/android/queryStatus", "order_id=" + id)["status"]);
    }
    EXPECT_EQ(seen, expected);
  }
}

TEST(SimulatorCommerce, HistoryStatusFormsAndOrderOverrides) {
  Running sim;
  // Makes one order per state, in this order, each tagged with a note equal to its state.
  for (const char* state : {"pending", "paid", "refunded", "failed"}) {
    sim.control("/_sim/orders", {{"state", state}, {"extra", {{"note", state}}}});
  }
  const std::pair<const char*, json> forms[] = {
      {"number", json::array({1, 2, 3, 4})},
      {"text", json::array({"1", "2", "3", "4"})},
      {"word", json::array({"pending", "paid", "refunded", "failed"})}};
  for (const auto& [form, expected] : forms) {
    sim.control("/_sim/commerce", {{"history_status", form}});
    json seen = json::array();
    const json history = sim.api("/api/order/my/history", "");
    for (const json& o : history["list"]) seen.push_back(o["status"]);
    // The same four orders must read in creation order under each form: numbers, numeric strings
    // or words.
    EXPECT_EQ(seen, expected) << form;
  }
  const json list = sim.api("/api/order/my/history", "")["list"];
  // list[0] is the pending order: it has no payment time, and its extra note appears as a member.
  EXPECT_EQ(list[0]["paid_at"], nullptr);
  EXPECT_EQ(list[0]["note"], "pending");
  const std::string id = list[3]["order_id"];
  // Overrides the failed order: 7 replaces its status, and a null paid_at removes that member, as
  // the detail checks below show.
  sim.control("/_sim/orders", {{"order_id", id}, {"extra", {{"status", 7}, {"paid_at", nullptr}}}});
  // Fetched with GET and the bearer token by hand, because api() only sends POST requests.
  const json detail = json::parse(
      sim.client()
          .Get("/api/order/my/detail?order_id=" + id, {{"Authorization", "Bearer " + sim.token()}})
          ->body);
  EXPECT_EQ(detail["data"]["status"], 7);
  EXPECT_FALSE(detail["data"].contains("paid_at"));
}

TEST(SimulatorCommerce, OpeningTheCheckoutPageSettlesTheOrder) {
  Running sim;
  const std::string before = sim.api("/api/user/profile/query", "")["vip_basic_expired"];
  const std::string id = createOrder(sim);
  // A HEAD of the checkout page answers 200 but must not pay the order.
  EXPECT_EQ(sim.client().Head("/pay/checkout?order_id=" + id)->status, 200);
  // paid_after -1 keeps status queries from paying the order, so only opening the page can settle
  // it.
  sim.control("/_sim/commerce", {{"paid_after", -1}});
  EXPECT_EQ(sim.api("/api/order/android/queryStatus", "order_id=" + id)["status"], "0")
      << "a HEAD paid the order";
  auto page = sim.client().Get("/pay/checkout?order_id=" + id);
  EXPECT_NE(page->body.find("支付成功"), std::string::npos);
  EXPECT_EQ(sim.api("/api/order/android/queryStatus", "order_id=" + id)["status"], "1");
  // Settling extends the account: the expiry string must compare greater than it did before the
  // order.
  EXPECT_GT(sim.api("/api/user/profile/query", "")["vip_basic_expired"].get<std::string>(), before);
  // An unknown order id gets a 404 instead of a page.
  EXPECT_EQ(sim.client().Get("/pay/checkout?order_id=nope")->status, 404);
}

TEST(SimulatorOpenVpn, ProfileCarriesTheCaRemoteAndConnectPassword) {
  tavrix::test::TempDir dir;
  // openssl makes a throwaway one-day self-signed EC certificate to serve as the profiles' CA.
  const auto [rc, out] = tavrix::test::RunCommand(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
      "/CN=ca -keyout " +
      (dir / "ca.key") + " -out " + (dir / "ca.crt") + " 2>&1");
  ASSERT_EQ(rc, 0) << out;
  // The simulator is given that CA, a fixed remote and a connect password on its command line.
  Running sim({"--openvpn-ca", dir / "ca.crt", "--openvpn-remote", "10.213.0.1:1194",
               "--connect-password", "pw-1"});
  EXPECT_EQ(sim.api("/api/user/profile/query", "")["connect_password"], "pw-1");
  for (const char* node : {"101", "201", "302"}) {
    const std::string profile =
        sim.api("/api/server/node/config", std::string("node_id=") + node)["config"];
    // The remote must sit on a line of its own, with host and port separated by a space.
    EXPECT_NE(profile.find("\nremote 10.213.0.1 1194\n"), std::string::npos) << profile;
    // The CA file must be embedded verbatim between the <ca> tags.
    EXPECT_NE(profile.find("<ca>\n" + tavrix::test::ReadFile(dir / "ca.crt") + "</ca>"),
              std::string::npos);
    EXPECT_EQ(profile.find('{'), std::string::npos) << "a placeholder was left in " << profile;
  }
}

TEST(SimulatorOpenVpn, DefaultProfileHoldsAParsableCertificate) {
  Running sim;
  const std::string profile = sim.api("/api/server/node/config", "node_id=101")["config"];
  EXPECT_NE(profile.find("\nremote vpn101.sim.tavrix.test 1194\n"), std::string::npos);
  // Adding 5 skips "<ca>\n", so the slice starts at the certificate's first line.
  const size_t from = profile.find("<ca>\n") + 5, to = profile.find("</ca>");
  ASSERT_LT(from, to);
  tavrix::test::TempDir dir;
  tavrix::test::WriteFile(dir / "ca.pem", profile.substr(from, to - from));
  // openssl parsing the slice shows it is a whole certificate, not just text between tags.
  const auto [rc, out] =
      tavrix::test::RunCommand("openssl x509 -noout -subject -in " + (dir / "ca.pem") + " 2>&1");
  EXPECT_EQ(rc, 0) << out;
}

TEST(SimulatorWeb, PagesTheClientOpensAnswer) {
  Running sim;
  const json share = sim.api("/api/user/profile/shareInfo", "");
  auto res = sim.client().Get("/api/app/version/latest");
  const json version = json::parse(res->body)["data"];
  // The three fixed pages, plus the share and download URLs handed out by the profile and version
  // routes.
  const std::string urls[] = {sim.base() + "/user-agreement.html",
                              sim.base() + "/privacy-policy.html", sim.base() + "/support.html",
                              share["share_url"], version["download_url"]};
  for (const std::string& url : urls) {
    // Each URL must sit on the simulator's base so that the client can fetch it by path.
    ASSERT_EQ(url.rfind(sim.base(), 0), 0u) << url;
    auto page = sim.client().Get(url.substr(sim.base().size()));
    ASSERT_TRUE(page) << url;
    EXPECT_EQ(page->status, 200) << url;
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8") << url;
  }
}

// Every node entry of the lists (and the default node) names its engine as
// its configuration does.
TEST(SimulatorNodes, ListsNameEachLinesEngineAsItsConfiguration) {
  Running sim;
  std::vector<json> nodes;
  const json regions = sim.api("/api/server/node/region", "");
  // Gathers nodes as listed by regions, by levels and as the default, so a node that appears in
  // several listings is checked once per listing.
  for (const json& region : regions["node_list"])
    for (const json& n : region["list"]) nodes.push_back(n);
  const json levels = sim.api("/api/server/node/level", "");
  for (const json& level : levels)
    for (const json& n : level["nodes"]) nodes.push_back(n);
  nodes.push_back(sim.api("/api/server/node/default", "")["default_node"]);
  int singBox = 0;
  for (const json& n : nodes) {
    SCOPED_TRACE(n.dump());
    ASSERT_TRUE(n.contains("protocol_type"));
    EXPECT_FALSE(n.contains("protocol"));
    // Each node's own config must report the same protocol_type as the listing does.
    const json c =
        sim.api("/api/server/node/config", "node_id=" + std::to_string(n["id"].get<int64_t>()));
    EXPECT_EQ(n["protocol_type"], c["protocol_type"]);
    singBox += n["protocol_type"] == "v2ray_subscribe";
  }
  EXPECT_EQ(nodes.size(), 17u);  // 8 in regions, 8 in levels, the default
  EXPECT_EQ(singBox, 6);         // 102, 202, 301 twice
}

TEST(SimulatorWeb, NodeLogosAreImagesOnTheAssetHost) {
  Running sim;
  int images = 0, missing = 0;
  const json regions = sim.api("/api/server/node/region", "");
  for (const json& region : regions["node_list"]) {
    // The region image plus each node's logo, which is an empty string when a node has none.
    std::vector<std::string> logos = {region["image"]};
    for (const json& n : region["list"]) logos.push_back(n.value("logo", std::string()));
    for (const std::string& logo : logos) {
      if (logo.rfind("http://", 0) != 0) continue;  // empty, or the client's default flag
      ASSERT_EQ(logo.rfind(sim.base(), 0), 0u) << logo;
      auto res = sim.client().Get(logo.substr(sim.base().size()));
      // A 404 is counted rather than failed; exactly one logo is expected to be missing.
      if (res->status == 404) {
        ++missing;
        continue;
      }
      EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
#ifdef TAVRIX_HAVE_QT_GUI
      // Only when Qt GUI is available is the body decoded as a PNG and its size checked.
      QImage image;
      EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(res->body.data()),
                                     static_cast<int>(res->body.size()), "PNG"))
          << logo;
      EXPECT_EQ(image.size(), QSize(64, 64));
#endif
      ++images;
    }
  }
  EXPECT_EQ(images, 4);
  EXPECT_EQ(missing, 1);
}

}  // namespace
