// Routes and rules the service lays itself: strict reading of destinations,
// the undo journal read as hostile line by line, and the real kernel's
// routing tables in a private network namespace (root; skipped otherwise).
#include "route_netlink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "private_netns.h"
#include "route_journal.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace tavrix::service {
namespace {

using test::PrivateNetns;

// Records a test failure when the text does not parse and returns a default RouteSpec, so the
// caller can go on.
RouteSpec Route(const std::string& cidr) {
  auto parsed = ParseRouteSpec(cidr);
  EXPECT_TRUE(parsed.ok()) << cidr << ": " << parsed.error();
  return parsed.ok() ? parsed.value() : RouteSpec{};
}

// Gives the route a gateway of its own family and a table, main by default. ParseAddress's value()
// is used unchecked, so the gateway text must be valid.
RouteSpec Via(const std::string& cidr, const std::string& gateway,
              std::uint32_t table = RT_TABLE_MAIN) {
  RouteSpec route = Route(cidr);
  route.gateway = ParseAddress(route.family, gateway).value();
  route.table = table;
  return route;
}

// The i-th of `count` distinct /24s in 11.0.0.0/8 and up.
std::vector<RouteSpec> ManyRoutes(std::size_t count, const std::string& gateway) {
  std::vector<RouteSpec> routes;
  for (std::size_t i = 0; i < count; ++i) {
    routes.push_back(Via(std::to_string(11 + i / 65536) + "." + std::to_string(i / 256 % 256) +
                             "." + std::to_string(i % 256) + ".0/24",
                         gateway));
  }
  return routes;
}

// Counts line feeds, one per route in `ip -o` output.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(RouteSpecText, ReadsDestinationsStrictly) {
  struct Good {
    const char* destination;
    const char* netmask;
    int family;
    const char* network;
    int prefix;
  };
  // A bare address becomes a host route (/32 or /128), and a netmask becomes a prefix length. IPv6
  // is printed back lower-case and compressed.
  const Good good[] = {
      {"1.2.3.0/24", "", AF_INET, "1.2.3.0", 24},
      {"0.0.0.0/1", "", AF_INET, "0.0.0.0", 1},
      {"198.51.100.7", "", AF_INET, "198.51.100.7", 32},
      {"10.0.0.0", "255.0.0.0", AF_INET, "10.0.0.0", 8},
      {"10.1.2.3", "255.255.255.255", AF_INET, "10.1.2.3", 32},
      {"0.0.0.0", "0.0.0.0", AF_INET, "0.0.0.0", 0},
      {"2001:db8::/32", "", AF_INET6, "2001:db8::", 32},
      {"2001:DB8:0::1", "", AF_INET6, "2001:db8::1", 128},
      {"::/0", "", AF_INET6, "::", 0},
  };
  for (const Good& c : good) {
    SCOPED_TRACE(std::string(c.destination) + " " + c.netmask);
    auto route = ParseRouteSpec(c.destination, c.netmask);
    ASSERT_TRUE(route.ok()) << route.error();
    EXPECT_EQ(route.value().family, c.family);
    EXPECT_EQ(FormatAddress(c.family, route.value().destination), c.network);
    EXPECT_EQ(route.value().prefix, c.prefix);
  }
  // Refused: prefixes past the family's width, host bits below the prefix, leading zeros, empty or
  // negative lengths, any blank or line feed, short or doubled forms, a zone suffix, and a
  // non-contiguous or five-octet mask. Also refused: a mask together with a slash, a mask for
  // IPv6, the empty string and a gateway keyword.
  const std::pair<const char*, const char*> bad[] = {
      {"1.2.3.0/33", ""},
      {"2001:db8::/129", ""},
      {"1.2.3.1/24", ""},  // host bits
      {"1.2.3.0/024", ""},
      {"1.2.3.0/", ""},
      {"1.2.3.0/-1", ""},
      {"1.2.3.0/24 ", ""},
      {" 1.2.3.0/24", ""},
      {"1.2.3/24", ""},
      {"01.2.3.0/24", ""},
      {"1.2.3.0/24/8", ""},
      {"fe80::1%eth0", ""},
      {"10.0.0.0", "255.0.255.0"},
      {"10.0.0.0", "255.0.0.0.0"},
      {"10.0.0.0/8", "255.0.0.0"},
      {"2001:db8::", "ffff::"},
      {"10.0.0.0", "255.255.0.0 "},
      {"", ""},
      {"1.2.3.0/24\n", ""},
      {"net_gateway", ""},
  };
  for (const auto& [destination, netmask] : bad) {
    EXPECT_FALSE(ParseRouteSpec(destination, netmask).ok()) << destination << " " << netmask;
  }
}

// A route is refused in the local or unspecified table, as unicast with neither gateway nor
// device, as a blackhole with a gateway, as type local, or with a gateway of the other family.
TEST(RouteSpecText, RefusesWhatIsNotOursToLay) {
  RouteSpec local = Via("1.2.3.0/24", "10.0.0.1", RT_TABLE_LOCAL);
  RouteSpec unspecified = Via("1.2.3.0/24", "10.0.0.1", RT_TABLE_UNSPEC);
  RouteSpec noHop = Route("1.2.3.0/24");
  RouteSpec blackholeVia = Via("1.2.3.0/24", "10.0.0.1");
  blackholeVia.type = RTN_BLACKHOLE;
  RouteSpec local_type = Via("1.2.3.0/24", "10.0.0.1");
  local_type.type = RTN_LOCAL;
  RouteSpec mixed = Route("1.2.3.0/24");
  mixed.gateway = ParseAddress(AF_INET6, "2001:db8::1").value();
  for (const RouteSpec& route : {local, unspecified, noHop, blackholeVia, local_type, mixed}) {
    EXPECT_FALSE(ValidateRoute(route).ok()) << DescribeRoute(route);
  }
  // A rule is refused for the local table, priority 0, or a suppressed prefix length over 32;
  // suppress 0 on IPv6 is accepted.
  EXPECT_FALSE(ValidateRule({AF_INET, RT_TABLE_LOCAL, 1000, std::nullopt}).ok());
  EXPECT_FALSE(ValidateRule({AF_INET, 100, 0, std::nullopt}).ok());
  EXPECT_FALSE(ValidateRule({AF_INET, 100, 1000, 33u}).ok());
  EXPECT_TRUE(ValidateRule({AF_INET6, 100, 1000, 0u}).ok());
}

// Each test gets its own folder, and the journal path in it starts absent.
class RouteJournalTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // RemoveJournaledRoutes logs to the service log of this folder.
  test::ScopedEnv env_{"TAVRIX_PROGRAMDATA", dir_.path()};
  std::string path_ = dir_ / "routes.journal";
};

TEST_F(RouteJournalTest, WritesPrivatelyAndReadsEveryEntryBack) {
  RouteSpec onDevice = Route("2001:db8:1::/48");
  onDevice.ifindex = 3;
  onDevice.metric = 1024;
  RouteSpec unreachable = Route("10.0.0.0/8");
  unreachable.type = RTN_UNREACHABLE;
  unreachable.table = 4000000000u;
  RouteSpec thrown = Route("::/0");
  thrown.type = RTN_THROW;
  thrown.table = 100;
  const std::vector<RouteSpec> routes = {Via("1.2.3.0/24", "192.168.1.1"), onDevice, unreachable,
                                         thrown, Via("0.0.0.0/1", "10.0.0.1", 100)};
  const std::vector<RuleSpec> rules = {{AF_INET, 100, 1000, 0u},
                                       {AF_INET6, 100, 1001, std::nullopt}};
  // Two appends add to one file; the second also carries the rules.
  ASSERT_TRUE(AppendToJournal(path_, {routes[0], routes[1]}).ok());
  ASSERT_TRUE(AppendToJournal(path_, {routes.begin() + 2, routes.end()}, rules).ok());

  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // The journal is created with mode 0600, readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = test::ReadFile(path_);
  // One entry per line with every word present; "-" stands for an absent gateway or device.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "route4 1.2.3.0/24 via 192.168.1.1 dev - table 254 metric 0 type unicast\n");

  auto read = ReadJournal(path_);
  ASSERT_TRUE(read.ok()) << read.error();
  // Every field survives the round trip, a table of 4000000000 included, and routes keep their
  // written order.
  EXPECT_EQ(read.value().routes, routes);
  EXPECT_EQ(read.value().rules, rules);
  EXPECT_TRUE(read.value().refused.empty());

  // One refused entry writes nothing.
  RouteSpec local = Via("5.6.7.0/24", "10.0.0.1", RT_TABLE_LOCAL);
  // The valid first route is not written either: a batch with one refused entry is refused whole.
  EXPECT_FALSE(AppendToJournal(path_, {Via("5.6.8.0/24", "10.0.0.1"), local}).ok());
  EXPECT_EQ(ReadJournal(path_).value().routes.size(), routes.size());

  ASSERT_TRUE(ClearJournal(path_).ok());
  EXPECT_FALSE(test::FileExists(path_));
  // Clearing a journal that is already gone still succeeds. Reading it then gives empty lists, not
  // an error.
  EXPECT_TRUE(ClearJournal(path_).ok());
  auto none = ReadJournal(path_);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().routes.empty() && none.value().refused.empty());
}

TEST_F(RouteJournalTest, NeverWritesOrReadsThroughALinkOrAForeignFile) {
  const std::string target = dir_ / "target";
  test::WriteFile(target, "keep\n", 0644);
  // A symlink at the journal path is refused for both append and read, and the file it points to
  // keeps its content.
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  EXPECT_FALSE(AppendToJournal(path_, {Via("1.2.3.0/24", "10.0.0.1")}).ok());
  EXPECT_FALSE(ReadJournal(path_).ok());
  EXPECT_EQ(test::ReadFile(target), "keep\n");
  ::unlink(path_.c_str());

  // A FIFO at the path is refused for reading and for appending.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_FALSE(ReadJournal(path_).ok());
  EXPECT_FALSE(AppendToJournal(path_, {Via("1.2.3.0/24", "10.0.0.1")}).ok());
  ::unlink(path_.c_str());

  // Larger than any journal of ours: not read, moved aside by the removal.
  test::WriteFile(path_, "");
  // truncate makes the file one byte over kJournalSizeLimit without writing any content.
  ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(kJournalSizeLimit) + 1), 0);
  EXPECT_FALSE(ReadJournal(path_).ok());
  // The removal fails on the oversized file and moves it to path + ".refused" instead of leaving
  // it in place.
  EXPECT_FALSE(RemoveJournaledRoutes(path_).ok());
  EXPECT_FALSE(test::FileExists(path_));
  EXPECT_TRUE(test::FileExists(path_ + ".refused"));
}

// Each hostile line stands between two good ones; every one is refused alone.
const std::vector<std::pair<const char*, std::string>>& HostileLines() {
  // Built once on the first call. Each entry pairs a name for SCOPED_TRACE with one line the
  // reader must refuse. In the NUL entry, the length 42 keeps the NUL and the "x" after a complete
  // rule line.
  static const std::vector<std::pair<const char*, std::string>> lines = {
      {"local table", "route4 203.0.113.0/24 via 10.0.0.1 dev - table 255 metric 0 type unicast"},
      {"table 0", "route4 203.0.113.0/24 via 10.0.0.1 dev - table 0 metric 0 type unicast"},
      {"prefix over 32",
       "route4 203.0.113.0/33 via 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"prefix over 128", "route6 2001:db8::/129 via - dev 2 table 254 metric 0 type unicast"},
      {"host bits", "route4 203.0.113.1/24 via 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"bad address", "route4 203.0.113.256/24 via 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"other family", "route4 2001:db8::/32 via 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"gateway of the other family",
       "route6 2001:db8::/32 via 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"unknown type", "route4 203.0.113.0/24 via - dev - table 254 metric 0 type local"},
      {"unicast without next hop",
       "route4 203.0.113.0/24 via - dev - table 254 metric 0 type unicast"},
      {"blackhole with a gateway",
       "route4 203.0.113.0/24 via 10.0.0.1 dev - table 254 metric 0 type blackhole"},
      {"trailing word",
       "route4 203.0.113.0/24 via 10.0.0.1 dev - table 254 metric 0 type unicast flush"},
      {"missing words", "route4 203.0.113.0/24 via 10.0.0.1"},
      {"double space", "route4 203.0.113.0/24  via 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"tab", "route4 203.0.113.0/24\tvia 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"carriage return",
       "route4 203.0.113.0/24 via 10.0.0.1 dev - table 254 metric 0 type unicast\r"},
      {"leading zero", "route4 203.0.113.0/24 via 10.0.0.1 dev - table 0254 metric 0 type unicast"},
      {"negative number",
       "route4 203.0.113.0/24 via 10.0.0.1 dev - table 254 metric -1 type unicast"},
      {"number too large",
       "route4 203.0.113.0/24 via 10.0.0.1 dev - table 4294967296 metric 0 type unicast"},
      {"device name",
       "route4 203.0.113.0/24 via 10.0.0.1 dev eth0 table 254 metric 0 type unicast"},
      {"device 0", "route4 203.0.113.0/24 via 10.0.0.1 dev 0 table 254 metric 0 type unicast"},
      {"no prefix length", "route4 203.0.113.7 via 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"upper-case keyword",
       "ROUTE4 203.0.113.0/24 via 10.0.0.1 dev - table 254 metric 0 type unicast"},
      {"unknown entry", "addr4 10.0.0.2/24 dev 2"},
      {"empty line", ""},
      {"NUL byte", std::string("rule4 table 100 priority 1000 suppress 0\0x", 42)},
      {"rule to the local table", "rule4 table 255 priority 1000 suppress -"},
      {"rule priority 0", "rule4 table 100 priority 0 suppress -"},
      {"suppress over 32", "rule4 table 100 priority 1000 suppress 33"},
      {"over-long line",
       "route4 203.0.113.0/24 via 10.0.0.1 dev - table 254 metric 0 type unicast" +
           std::string(300, ' ')},
  };
  return lines;
}

TEST_F(RouteJournalTest, RefusesHostileLinesOneByOne) {
  const std::string good1 =
      "route4 198.51.100.0/24 via 10.0.0.1 dev - table 254 metric 0 type unicast";
  const std::string good2 = "rule6 table 100 priority 1000 suppress 0";
  for (const auto& [name, line] : HostileLines()) {
    SCOPED_TRACE(name);
    test::WriteFile(path_, good1 + "\n" + line + "\n" + good2 + "\n", 0600);
    auto read = ReadJournal(path_);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read.value().refused.size(), 1u);
    EXPECT_EQ(read.value().refused[0].rfind("line 2: ", 0), 0u) << read.value().refused[0];
    EXPECT_EQ(read.value().routes.size(), 1u);
    EXPECT_EQ(read.value().rules.size(), 1u);
  }
}

TEST_F(RouteJournalTest, AHalfWrittenLastLineIsRefusedAndLaterEntriesStillCount) {
  const std::string whole =
      "route4 198.51.100.0/24 via 10.0.0.1 dev - table 254 metric 0 type unicast\n";
  // Cut after "/2": read as "/2" it would name a quarter of the address space.
  test::WriteFile(path_, whole + "route4 192.0.0.0/2", 0600);
  // The file ends without a line feed, so its last line counts as half-written and is refused.
  auto read = ReadJournal(path_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().routes.size(), 1u);
  ASSERT_EQ(read.value().refused.size(), 1u);
  EXPECT_NE(read.value().refused[0].find("half-written"), std::string::npos);

  // The append starts a fresh line. The new route reads back, and the cut line stays refused once
  // instead of merging with the new entry.
  ASSERT_TRUE(AppendToJournal(path_, {Via("203.0.113.0/24", "10.0.0.1")}).ok());
  read = ReadJournal(path_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().routes, (std::vector<RouteSpec>{Via("198.51.100.0/24", "10.0.0.1"),
                                                         Via("203.0.113.0/24", "10.0.0.1")}));
  EXPECT_EQ(read.value().refused.size(), 1u);
}

// ---- The real kernel, in a private network namespace ----

class KernelRoutes : public ::testing::Test {
 protected:
  // Without a private namespace, as when not root, each kernel test is skipped. The handle sits in
  // an optional because it exists only once Open succeeds.
  void SetUp() override {
    if (!netns_.ok()) GTEST_SKIP() << netns_.reason();
    auto opened = RouteNetlink::Open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    netlink_.emplace(std::move(opened.value()));
  }
  // Routes of ours in the family's tables, as `ip` shows them.
  static std::size_t OursInKernel(const char* family) {
    // -o prints one line per route, and "table all" with the protocol filter counts only ours
    // across every table.
    return Lines(PrivateNetns::Output(std::string("ip ") + family +
                                      " -o route show table all proto " +
                                      std::to_string(kRouteProtocol)));
  }
  // Rules of ours in both families (this iproute2 has no protocol filter for rules).
  static std::string OurRules() {
    // Rules are filtered on the text of the protocol number, the same "proto 77" the route
    // listings below show.
    return PrivateNetns::Output("{ ip -4 rule show; ip -6 rule show; } | grep ' proto 77'");
  }
  PrivateNetns netns_;
  std::optional<RouteNetlink> netlink_;
  test::TempDir dir_;
  // Service logging goes into this test's folder.
  test::ScopedEnv env_{"TAVRIX_PROGRAMDATA", dir_.path()};
};

TEST_F(KernelRoutes, LaysAndRemovesThousandsOfRoutesInBatches) {
  std::vector<RouteSpec> routes = ManyRoutes(7500, "10.0.0.1");
  std::vector<RouteSpec> routes6;
  // The 1500 IPv6 /48s run from 2001:db8:100:: to 2001:db8:6db::, since 0x100 + 1499 = 0x6db.
  for (int i = 0; i < 1500; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:%x::/48", 0x100 + i);
    routes6.push_back(Via(text, "2001:db8::1"));
  }
  auto added = netlink_->AddRoutes(routes);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ(added.value().applied, 7500u);
  EXPECT_TRUE(added.value().failures.empty());
  auto added6 = netlink_->AddRoutes(routes6);
  ASSERT_TRUE(added6.ok()) << added6.error();
  EXPECT_EQ(added6.value().applied, 1500u);
  EXPECT_EQ(OursInKernel("-4"), 7500u);
  EXPECT_EQ(OursInKernel("-6"), 1500u);
  EXPECT_NE(PrivateNetns::Output("ip -4 route show 11.29.75.0/24"), "");
  auto dump = netlink_->DumpRoutes(AF_INET);
  ASSERT_TRUE(dump.ok()) << dump.error();
  // Every dumped route of ours carries the gateway and the namespace link's index, though Via set
  // no device.
  EXPECT_EQ(std::count_if(dump.value().begin(), dump.value().end(),
                          [&](const InstalledRoute& r) {
                            return r.protocol == kRouteProtocol &&
                                   r.route.gateway == routes[0].gateway &&
                                   r.route.ifindex == netns_.ifindex();
                          }),
            7500);

  auto deleted = netlink_->DeleteRoutes(routes);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(deleted.value().applied, 7500u);
  ASSERT_TRUE(netlink_->DeleteRoutes(routes6).ok());
  EXPECT_EQ(OursInKernel("-4"), 0u);
  EXPECT_EQ(OursInKernel("-6"), 0u);
  // The link's own routes are untouched.
  EXPECT_NE(PrivateNetns::Output("ip -4 route show 10.0.0.0/24"), "");
}

TEST_F(KernelRoutes, PresentRoutesFailAloneAndMissingOnesCountAsDeleted) {
  // The user's own route, equal to one of ours in every field but the protocol.
  ASSERT_TRUE(PrivateNetns::Run("ip route add 198.51.100.0/24 via 10.0.0.1"));
  // Refused because it names the local table.
  RouteSpec invalid = Via("203.0.113.0/24", "10.0.0.1", RT_TABLE_LOCAL);
  const std::vector<RouteSpec> routes = {Via("192.0.2.0/24", "10.0.0.1"),
                                         Via("198.51.100.0/24", "10.0.0.1"), invalid,
                                         Via("10.9.0.0/16", "10.77.0.1"),  // gateway unreachable
                                         Via("172.16.0.0/12", "10.0.0.1")};
  // Failures are index and errno pairs, and the rest of the batch still goes in. So applied is 2
  // (indices 0 and 4): 1 clashes with the user's route, 2 is refused, and 3 names a gateway no
  // link reaches.
  auto added = netlink_->AddRoutes(routes);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ(added.value().applied, 2u);
  using Failures = std::vector<std::pair<std::size_t, int>>;
  EXPECT_EQ(added.value().failures, (Failures{{1, EEXIST}, {2, EINVAL}, {3, ENETUNREACH}}));

  auto again = netlink_->AddRoutes({routes[0]});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().failures, (Failures{{0, EEXIST}}));

  // Deleting all of them (as a journal that recorded them before adding
  // would): ours go, the user's stays, what never was counts as done.
  auto deleted = netlink_->DeleteRoutes({routes[0], routes[1], routes[3], routes[4]});
  // Route 3 was never laid yet counts as applied. The user's route, equal to index 1 in all but
  // protocol, survives.
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(deleted.value().applied, 4u);
  EXPECT_TRUE(deleted.value().failures.empty());
  EXPECT_EQ(OursInKernel("-4"), 0u);
  EXPECT_NE(PrivateNetns::Output("ip route show 198.51.100.0/24"), "");
  // Deleting a route that is already gone again counts as applied rather than failing.
  auto twice = netlink_->DeleteRoutes({routes[0]});
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice.value().applied, 1u);
}

TEST_F(KernelRoutes, EveryRouteTypeInItsTable) {
  // A device and no gateway: the kernel shows it with scope link.
  RouteSpec onDevice = Route("192.0.2.0/24");
  onDevice.ifindex = netns_.ifindex();
  onDevice.table = 100;
  RouteSpec thrown = Route("198.51.100.0/24");
  thrown.type = RTN_THROW;
  thrown.table = 100;
  // Table 100000 lies past the 8-bit table range and must hold unreachable and blackhole routes.
  RouteSpec unreachable = Route("2001:db8:dead::/48");
  unreachable.type = RTN_UNREACHABLE;
  unreachable.table = 100000;
  RouteSpec blackhole = Route("203.0.113.0/24");
  blackhole.type = RTN_BLACKHOLE;
  blackhole.table = 100000;
  blackhole.metric = 7;
  RouteSpec v6 = Via("2001:db8:1::/48", "2001:db8::1", 100);
  v6.metric = 50;
  const std::vector<RouteSpec> routes = {onDevice, thrown, unreachable, blackhole, v6};
  auto added = netlink_->AddRoutes(routes);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value().failures.empty()) << added.value().failures[0].second;

  // Each type is looked for in the table it was laid in, and each carries proto 77.
  const std::string table100 = PrivateNetns::Output("ip -4 route show table 100");
  EXPECT_NE(table100.find("192.0.2.0/24 dev t0 proto 77 scope link"), std::string::npos)
      << table100;
  EXPECT_NE(table100.find("throw 198.51.100.0/24 proto 77"), std::string::npos) << table100;
  EXPECT_NE(PrivateNetns::Output("ip -4 route show table 100000")
                .find("blackhole 203.0.113.0/24 proto 77 metric 7"),
            std::string::npos);
  EXPECT_NE(
      PrivateNetns::Output("ip -6 route show table 100000").find("unreachable 2001:db8:dead::/48"),
      std::string::npos);
  EXPECT_NE(PrivateNetns::Output("ip -6 route show table 100")
                .find("2001:db8:1::/48 via 2001:db8::1 dev t0 proto 77 metric 50"),
            std::string::npos);

  auto deleted = netlink_->DeleteRoutes(routes);
  ASSERT_TRUE(deleted.ok());
  // All five types are deleted and counted.
  EXPECT_EQ(deleted.value().applied, routes.size());
  EXPECT_EQ(OursInKernel("-4") + OursInKernel("-6"), 0u);
}

TEST_F(KernelRoutes, RulesWithSuppressedPrefixLength) {
  // Two rules with suppress 0 and one without, the last in table 100000.
  const std::vector<RuleSpec> rules = {
      {AF_INET, 100, 1000, 0u}, {AF_INET6, 100, 1000, 0u}, {AF_INET, 100000, 1001, std::nullopt}};
  auto added = netlink_->AddRules(rules);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ(added.value().applied, 3u);
  const std::string shown = PrivateNetns::Output("ip -4 rule show");
  // Suppress 0 shows as suppress_prefixlength 0; a rule with std::nullopt shows no suppress at
  // all.
  EXPECT_NE(shown.find("1000:\tfrom all lookup 100 suppress_prefixlength 0 proto 77"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("1001:\tfrom all lookup 100000 proto 77"), std::string::npos) << shown;
  EXPECT_NE(PrivateNetns::Output("ip -6 rule show").find("lookup 100 suppress_prefixlength 0"),
            std::string::npos);

  // Adding a rule that exists fails alone with EEXIST.
  auto again = netlink_->AddRules({rules[0]});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().failures, (std::vector<std::pair<std::size_t, int>>{{0, EEXIST}}));

  // The user's rule at the same priority and table stays.
  ASSERT_TRUE(PrivateNetns::Run("ip rule add priority 1001 table 100000"));
  // The user's rule matches ours in priority and table but lacks our protocol, so deleting ours
  // leaves it.
  auto deleted = netlink_->DeleteRules(rules);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(deleted.value().applied, 3u);
  EXPECT_EQ(OurRules(), "");
  EXPECT_EQ(PrivateNetns::Output("ip -4 rule show | grep '^1001:'"),
            "1001:\tfrom all lookup 100000\n");
  // Deleting rules that are gone counts all three as applied again.
  auto twice = netlink_->DeleteRules(rules);
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice.value().applied, 3u);
}

TEST_F(KernelRoutes, FindsTheDefaultRouteWithTheLowestMetric) {
  // With no default route in the namespace, the lookup fails.
  EXPECT_FALSE(netlink_->FindDefaultRoute(AF_INET).ok());
  ASSERT_TRUE(PrivateNetns::Run("ip route add default via 10.0.0.1 metric 100"));
  ASSERT_TRUE(PrivateNetns::Run("ip route add default via 10.0.0.3 metric 50"));
  ASSERT_TRUE(PrivateNetns::Run("ip route add default via 10.0.0.4 metric 10 table 100"));
  ASSERT_TRUE(PrivateNetns::Run("ip -6 route add default via 2001:db8::1 metric 300"));
  auto v4 = netlink_->FindDefaultRoute(AF_INET);
  ASSERT_TRUE(v4.ok()) << v4.error();
  EXPECT_EQ(FormatAddress(AF_INET, v4.value().gateway.value()), "10.0.0.3");
  EXPECT_EQ(v4.value().ifindex, netns_.ifindex());
  EXPECT_EQ(v4.value().metric, 50u);
  auto v6 = netlink_->FindDefaultRoute(AF_INET6);
  ASSERT_TRUE(v6.ok()) << v6.error();
  EXPECT_EQ(FormatAddress(AF_INET6, v6.value().gateway.value()), "2001:db8::1");
  EXPECT_EQ(v6.value().metric, 300u);
}

TEST_F(KernelRoutes, RemovesExactlyWhatTheJournalHolds) {
  const std::string path = dir_ / "routes.journal";
  std::vector<RouteSpec> routes = ManyRoutes(300, "10.0.0.1");
  routes.push_back(Via("2001:db8:5::/48", "2001:db8::1"));
  const std::vector<RuleSpec> rules = {{AF_INET, 100, 1000, 0u}};
  // The journal is written first, then the routes and the rule are laid.
  ASSERT_TRUE(AppendToJournal(path, routes, rules).ok());
  ASSERT_TRUE(netlink_->AddRoutes(routes).ok());
  ASSERT_TRUE(netlink_->AddRules(rules).ok());
  // The user's routes: one nobody journaled, and ones that hostile lines name.
  ASSERT_TRUE(PrivateNetns::Run("ip route add 192.0.2.0/24 via 10.0.0.1"));
  ASSERT_TRUE(PrivateNetns::Run("ip route add 203.0.113.0/24 via 10.0.0.1"));
  std::string hostile;
  for (const auto& [name, line] : HostileLines()) hostile += line + "\n";
  test::WriteFile(
      path, test::ReadFile(path) + hostile + "route4 11.0.0.0/24 via 10.0.0.1 dev - table 254",
      0600);

  auto removal = RemoveJournaledRoutes(path);
  ASSERT_TRUE(removal.ok()) << removal.error();
  // Every route and the rule come out, each refused line is counted, and nothing failed.
  EXPECT_EQ(removal.value().routesRemoved, routes.size());
  EXPECT_EQ(removal.value().rulesRemoved, 1u);
  EXPECT_EQ(removal.value().refusedLines, HostileLines().size() + 1);
  EXPECT_EQ(removal.value().failures, 0u);
  EXPECT_EQ(OursInKernel("-4") + OursInKernel("-6"), 0u);
  EXPECT_EQ(OurRules(), "");
  EXPECT_NE(PrivateNetns::Output("ip route show 192.0.2.0/24"), "");
  EXPECT_NE(PrivateNetns::Output("ip route show 203.0.113.0/24"), "");
  // A completed removal deletes the journal.
  EXPECT_FALSE(test::FileExists(path));
  const std::string log = test::ReadFile(dir_ / "TavrixVpn/service.log");
  // The first hostile line is journal line routes.size() + rules.size() + 1 = 302, and its refusal
  // is logged with that number.
  EXPECT_NE(log.find("line " + std::to_string(routes.size() + rules.size() + 1) + ": "),
            std::string::npos)
      << log.substr(0, 500);

  // Nothing journaled: nothing to do, and no failure.
  auto empty = RemoveJournaledRoutes(path);
  // With the journal gone, a second removal succeeds and removes nothing.
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().routesRemoved, 0u);
}

}  // namespace
}  // namespace tavrix::service
