/*
 * Builds rtnetlink requests for routes and policy rules, sends them in batches and reads the
 * routing table back, together with the text parsing and validation that the journal shares.
 * Request assembles one padded message; RouteRequest and RuleRequest fill it from a RouteSpec or
 * RuleSpec; RunBatch validates the specs, builds the requests and hands them to Exchange. Exchange
 * stamps consecutive sequence numbers, sends batches sized by Open's limit, and matches each
 * acknowledgement to its request by sequence offset. DumpRoutes decodes the kernel's routes
 * through ParseRouteMessage, and BestDefaultRoute chooses among them. A RouteNetlink holds the
 * socket, its batch limit and a running sequence counter that Exchange and DumpRoutes share.
 */
#include "route_netlink.h"

#include <arpa/inet.h>
#include <linux/fib_rules.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error_text.h"

namespace tavrix::service {
namespace {

// One sendmsg carries at most this much; the acknowledgements of a full
// batch (36 bytes each with NETLINK_CAP_ACK) fit far below it.
constexpr std::size_t kBatchBytes = 64 * 1024;
// What the receive buffer is asked to hold (SO_RCVBUFFORCE, root), and what
// one queued acknowledgement costs it at most (the socket buffer's truesize).
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
// Open divides half the granted receive buffer by this to get the number of requests per batch.
constexpr std::size_t kAckCost = 1024;
// A dump datagram larger than this arrives with MSG_TRUNC, and DumpRoutes then fails.
constexpr std::size_t kReceiveChunk = 64 * 1024;  // one datagram of a dump

std::string ErrnoText(int err) { return WindowsErrorText(static_cast<std::uint32_t>(err)); }

std::size_t AddressLength(int family) { return family == AF_INET6 ? 16 : 4; }
unsigned MaxPrefix(int family) { return family == AF_INET6 ? 128 : 32; }

bool HostBitsClear(const IpBytes& address, int family, unsigned prefix) {
  for (unsigned bit = prefix; bit < AddressLength(family) * 8; ++bit) {
    if (address[bit / 8] & (0x80u >> (bit % 8))) return false;
  }
  return true;
}

// IPv4 uses only the first four bytes, so bytes 4 to 15 must be zero; for IPv6 the range is empty
// and this is always true.
bool TailClear(const IpBytes& address, int family) {
  return std::all_of(address.begin() + static_cast<std::ptrdiff_t>(AddressLength(family)),
                     address.end(), [](std::uint8_t b) { return b == 0; });
}

bool IsZero(const IpBytes& address) {
  return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

// Decimal digits only, no sign and no leading zero.
std::optional<unsigned> SmallNumber(std::string_view text, unsigned max) {
  // Three digits cover the largest prefix, 128; "032" and "1280" are refused.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

const char* TypeName(std::uint8_t type) {
  switch (type) {
    case RTN_UNICAST:
      return "unicast";
    case RTN_THROW:
      return "throw";
    case RTN_UNREACHABLE:
      return "unreachable";
    case RTN_BLACKHOLE:
      return "blackhole";
    default:
      return "unknown";
  }
}

// One request: the netlink header, the family header and attributes, each
// padded to four bytes. The sequence number is set when it is sent.
class Request {
 public:
  // Every message carries NLM_F_REQUEST; nlmsg_len stays zero until Finish writes it.
  Request(std::uint16_t type, std::uint16_t flags) {
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
    Append(&header, sizeof header);
  }
  template <typename T>
  void Body(const T& body) {
    Append(&body, sizeof body);
  }
  void Attribute(std::uint16_t type, const void* data, std::size_t size) {
    rtattr attribute{};
    // rta_len counts the attribute header and the data without padding; Append adds the padding
    // afterwards.
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    attribute.rta_type = type;
    Append(&attribute, sizeof attribute);
    Append(data, size);
  }
  void U32(std::uint16_t type, std::uint32_t value) { Attribute(type, &value, sizeof value); }
  std::string Finish() {
    const auto length = static_cast<std::uint32_t>(bytes_.size());
    // Must be the last call: it writes the total length and moves the bytes out, which leaves the
    // Request empty.
    std::memcpy(bytes_.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof length);
    return std::move(bytes_);
  }

 private:
  // Each part is padded with zeros to a four-byte boundary, so the next header starts aligned.
  void Append(const void* data, std::size_t size) {
    bytes_.append(static_cast<const char*>(data), size);
    bytes_.resize(NLMSG_ALIGN(bytes_.size()), '\0');
  }
  std::string bytes_;
};

// `replace`: an add that takes over the equal route already there (and only
// that: without NLM_F_CREATE nothing new is made).
std::string RouteRequest(const RouteSpec& route, bool add, bool replace = false) {
  // A plain add uses NLM_F_EXCL, so an equal route already there comes back as EEXIST; AddRoutes
  // passes no "done" codes, so that counts as a failure.
  const auto addFlags = replace ? NLM_F_ACK | NLM_F_REPLACE : NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
  Request request(add ? RTM_NEWROUTE : RTM_DELROUTE, add ? static_cast<std::uint16_t>(addFlags)
                                                         : static_cast<std::uint16_t>(NLM_F_ACK));
  rtmsg message{};
  message.rtm_family = static_cast<unsigned char>(route.family);
  message.rtm_dst_len = route.prefix;
  // Example: table 1000 puts 0 in the header; RTA_TABLE below always carries the full number.
  message.rtm_table =
      route.table < 256 ? static_cast<unsigned char>(route.table) : 0;  // RTA_TABLE holds it
  message.rtm_protocol = kRouteProtocol;
  message.rtm_type = route.type;
  // Deletes match any scope; a unicast route straight on a device is on-link.
  if (!add) {
    message.rtm_scope = RT_SCOPE_NOWHERE;
  } else if (route.type == RTN_UNICAST && !route.gateway) {
    message.rtm_scope = RT_SCOPE_LINK;
  } else {
    message.rtm_scope = RT_SCOPE_UNIVERSE;
  }
  request.Body(message);
  const std::size_t length = AddressLength(route.family);
  // RTA_DST is sent even for prefix 0, with 4 or 16 bytes taken from the front of IpBytes.
  request.Attribute(RTA_DST, route.destination.data(), length);
  if (route.gateway) request.Attribute(RTA_GATEWAY, route.gateway->data(), length);
  if (route.ifindex > 0) request.U32(RTA_OIF, static_cast<std::uint32_t>(route.ifindex));
  request.U32(RTA_TABLE, route.table);
  // Metric 0 is left out so that the kernel's default applies, matching RouteSpec's meaning of 0.
  if (route.metric != 0) request.U32(RTA_PRIORITY, route.metric);
  return request.Finish();
}

// Adds and deletes carry the same table, priority, suppression and protocol attributes; the action
// is always a jump to a table.
std::string RuleRequest(const RuleSpec& rule, bool add) {
  Request request(add ? RTM_NEWRULE : RTM_DELRULE,
                  add ? static_cast<std::uint16_t>(NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL)
                      : static_cast<std::uint16_t>(NLM_F_ACK));
  fib_rule_hdr header{};
  header.family = static_cast<std::uint8_t>(rule.family);
  header.table =
      rule.table < 256 ? static_cast<std::uint8_t>(rule.table) : 0;  // FRA_TABLE holds it
  header.action = FR_ACT_TO_TBL;
  request.Body(header);
  request.U32(FRA_TABLE, rule.table);
  request.U32(FRA_PRIORITY, rule.priority);
  if (rule.suppressPrefixLength) request.U32(FRA_SUPPRESS_PREFIXLEN, *rule.suppressPrefixLength);
  const std::uint8_t protocol = kRouteProtocol;
  request.Attribute(FRA_PROTOCOL, &protocol, sizeof protocol);
  return request.Finish();
}

// Requests that fail validation are answered here (EINVAL) and not sent.
template <typename Spec, typename Validate, typename Build, typename Send>
Result<BatchResult> RunBatch(const std::vector<Spec>& specs, Validate validate, Build build,
                             Send send, std::initializer_list<int> countsAsDone) {
  // `sent` maps each built request back to its index in `specs`, because invalid specs are skipped
  // and answers come back one per request.
  std::vector<std::string> requests;
  std::vector<std::size_t> sent;  // index in specs of each request
  BatchResult result;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (!validate(specs[i]).ok()) {
      result.failures.emplace_back(i, EINVAL);
      continue;
    }
    requests.push_back(build(specs[i]));
    sent.push_back(i);
  }
  // A failure of the socket itself fails the whole call, and no per-entry results are returned.
  auto answers = send(requests);
  if (!answers.ok()) return Status::Fail(answers.error());
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const int err = answers.value()[k];
    // countsAsDone lists errors that mean the goal is already met, e.g. ESRCH for a route that is
    // already gone.
    if (err == 0 ||
        std::find(countsAsDone.begin(), countsAsDone.end(), err) != countsAsDone.end()) {
      ++result.applied;
    } else {
      result.failures.emplace_back(sent[k], err);
    }
  }
  // EINVAL entries were recorded before the kernel's answers; sorting restores spec order by
  // index.
  std::sort(result.failures.begin(), result.failures.end());
  return result;
}

// The attributes after a family header; a malformed length ends the walk.
template <typename Visit>
void ForEachAttribute(const char* data, std::size_t size, Visit visit) {
  // The header is copied out with memcpy because attribute data need not be aligned. A length
  // below the header size or past the remaining bytes stops the walk.
  while (size >= sizeof(rtattr)) {
    rtattr attribute;
    std::memcpy(&attribute, data, sizeof attribute);
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > size) return;
    visit(attribute.rta_type, data + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
    const std::size_t step = RTA_ALIGN(attribute.rta_len);
    // Stops when the padded step reaches the end, i.e. at the last attribute.
    if (step >= size) return;
    data += step;
    size -= step;
  }
}

// Reads in host byte order, as netlink numeric attributes use, through memcpy because of
// alignment.
std::uint32_t ReadU32(const char* data) {
  std::uint32_t value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// rtm_table holds only 8 bits, so RTA_TABLE overrides it when present. Without RTA_DST (a default
// route) the destination stays all zero with prefix 0.
std::optional<InstalledRoute> ParseRouteMessage(const char* data, std::size_t size) {
  if (size < NLMSG_ALIGN(sizeof(rtmsg))) return std::nullopt;
  rtmsg message;
  std::memcpy(&message, data, sizeof message);
  InstalledRoute installed;
  RouteSpec& route = installed.route;
  route.family = message.rtm_family;
  route.prefix = message.rtm_dst_len;
  route.table = message.rtm_table;
  route.type = message.rtm_type;
  installed.protocol = message.rtm_protocol;
  const std::size_t length = AddressLength(route.family);
  auto address = [&](const char* bytes, std::size_t count) -> std::optional<IpBytes> {
    // An address attribute of the wrong length is ignored for RTA_DST and leaves the gateway empty
    // for RTA_GATEWAY.
    if (count != length) return std::nullopt;
    IpBytes out{};
    std::memcpy(out.data(), bytes, count);
    return out;
  };
  ForEachAttribute(data + NLMSG_ALIGN(sizeof(rtmsg)), size - NLMSG_ALIGN(sizeof(rtmsg)),
                   [&](unsigned short type, const char* value, std::size_t count) {
                     if (type == RTA_TABLE && count >= 4) route.table = ReadU32(value);
                     if (type == RTA_PRIORITY && count >= 4) route.metric = ReadU32(value);
                     if (type == RTA_OIF && count >= 4)
                       route.ifindex = static_cast<int>(ReadU32(value));
                     if (type == RTA_DST) {
                       if (auto dst = address(value, count)) route.destination = *dst;
                     }
                     if (type == RTA_GATEWAY) route.gateway = address(value, count);
                     // Only the first next hop of a multipath route is read, for its device and
                     // gateway, and only when no plain gateway was seen earlier.
                     if (type == RTA_MULTIPATH && count >= sizeof(rtnexthop) && !route.gateway) {
                       rtnexthop hop;
                       std::memcpy(&hop, value, sizeof hop);
                       // `return` here leaves only this attribute's visit; the walk goes on to the
                       // next attribute.
                       if (hop.rtnh_len < sizeof hop || hop.rtnh_len > count) return;
                       route.ifindex = hop.rtnh_ifindex;
                       ForEachAttribute(value + RTNH_LENGTH(0), hop.rtnh_len - RTNH_LENGTH(0),
                                        [&](unsigned short t, const char* v, std::size_t n) {
                                          if (t == RTA_GATEWAY) route.gateway = address(v, n);
                                        });
                     }
                   });
  return installed;
}

}  // namespace

// The copy gives inet_pton a terminated string; an embedded NUL is refused because inet_pton would
// stop at it and accept a prefix of the text. The error message shows at most 64 characters.
Result<IpBytes> ParseAddress(int family, std::string_view text) {
  if (family != AF_INET && family != AF_INET6) return Status::Fail("Unknown address family.");
  IpBytes address{};
  const std::string copy(text);
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN || copy.find('\0') != std::string::npos ||
      inet_pton(family, copy.c_str(), address.data()) != 1) {
    return Status::Fail(std::string("Not an IPv") + (family == AF_INET6 ? "6" : "4") +
                        " address: \"" + copy.substr(0, 64) + "\".");
  }
  return address;
}

std::string FormatAddress(int family, const IpBytes& address) {
  char text[INET6_ADDRSTRLEN] = {};
  // Gives "?" when inet_ntop fails, e.g. for a family that is neither IPv4 nor IPv6.
  if (inet_ntop(family, address.data(), text, sizeof text) == nullptr) return "?";
  return text;
}

Result<RouteSpec> ParseRouteSpec(std::string_view destination, std::string_view netmask) {
  auto shown = [&] { return "\"" + std::string(destination.substr(0, 64)) + "\""; };
  RouteSpec route;
  route.family = destination.find(':') != std::string_view::npos ? AF_INET6 : AF_INET;
  const std::size_t slash = destination.find('/');
  std::string_view address = destination.substr(0, slash);
  std::optional<unsigned> prefix;
  if (slash != std::string_view::npos) {
    if (!netmask.empty())
      return Status::Fail("A route has a prefix length and a netmask: " + shown() + ".");
    prefix = SmallNumber(destination.substr(slash + 1), MaxPrefix(route.family));
    if (!prefix) return Status::Fail("Not a prefix length of the address: " + shown() + ".");
  } else if (!netmask.empty()) {
    if (route.family != AF_INET)
      return Status::Fail("A netmask is for IPv4 routes only: " + shown() + ".");
    auto mask = ParseAddress(AF_INET, netmask);
    if (!mask.ok())
      return Status::Fail("Not a netmask: \"" + std::string(netmask.substr(0, 64)) + "\".");
    std::uint32_t bits;
    std::memcpy(&bits, mask.value().data(), 4);
    bits = ntohl(bits);
    const std::uint32_t inverse = ~bits;
    if ((inverse & (inverse + 1)) != 0) {
      return Status::Fail("Not a contiguous netmask: \"" + std::string(netmask) + "\".");
    }
    prefix = static_cast<unsigned>(__builtin_popcount(bits));
  } else {
    // With neither a length nor a mask, the route is a host route: /32 or /128.
    prefix = MaxPrefix(route.family);
  }
  auto parsed = ParseAddress(route.family, address);
  if (!parsed.ok()) return Status::Fail(parsed.error());
  route.destination = parsed.value();
  route.prefix = static_cast<std::uint8_t>(*prefix);
  if (!HostBitsClear(route.destination, route.family, *prefix)) {
    return Status::Fail("The address has bits beyond its prefix length: " + shown() + ".");
  }
  return route;
}

// Used in error messages; unlike JournalLine it has no family tag, leaves out absent gateway and
// device, and names the type without "type".
std::string DescribeRoute(const RouteSpec& route) {
  std::string text =
      FormatAddress(route.family, route.destination) + "/" + std::to_string(route.prefix);
  if (route.gateway) text += " via " + FormatAddress(route.family, *route.gateway);
  if (route.ifindex > 0) text += " dev " + std::to_string(route.ifindex);
  text += " table " + std::to_string(route.table) + " metric " + std::to_string(route.metric) +
          " " + TypeName(route.type);
  return text;
}

Status ValidateRoute(const RouteSpec& route) {
  if (route.family != AF_INET && route.family != AF_INET6) {
    return Status::Fail("A route's family is neither IPv4 nor IPv6.");
  }
  auto shown = [&] { return DescribeRoute(route); };
  if (route.prefix > MaxPrefix(route.family) || !TailClear(route.destination, route.family) ||
      !HostBitsClear(route.destination, route.family, route.prefix)) {
    return Status::Fail("Not a network and prefix length: " + shown() + ".");
  }
  // Table 0 and the local table 255 are never laid by the service, so they are refused.
  if (route.table == RT_TABLE_UNSPEC || route.table == RT_TABLE_LOCAL) {
    return Status::Fail("Routes of table " + std::to_string(route.table) +
                        " are not ours: " + shown() + ".");
  }
  if (route.type != RTN_UNICAST && route.type != RTN_THROW && route.type != RTN_UNREACHABLE &&
      route.type != RTN_BLACKHOLE) {
    return Status::Fail("Unknown route type: " + shown() + ".");
  }
  if (route.ifindex < 0) return Status::Fail("Not a device index: " + shown() + ".");
  // A gateway that is all zero, or has bytes beyond its family's length, is refused.
  if (route.gateway && (!TailClear(*route.gateway, route.family) || IsZero(*route.gateway))) {
    return Status::Fail("Not a gateway of the route's family: " + shown() + ".");
  }
  const bool nextHop = route.gateway.has_value() || route.ifindex > 0;
  if (route.type == RTN_UNICAST && !nextHop) {
    return Status::Fail("A unicast route needs a gateway or a device: " + shown() + ".");
  }
  if (route.type != RTN_UNICAST && nextHop) {
    return Status::Fail("A " + std::string(TypeName(route.type)) +
                        " route takes no gateway or device: " + shown() + ".");
  }
  return Status::Ok();
}

Status ValidateRule(const RuleSpec& rule) {
  if (rule.family != AF_INET && rule.family != AF_INET6) {
    return Status::Fail("A rule's family is neither IPv4 nor IPv6.");
  }
  if (rule.table == RT_TABLE_UNSPEC || rule.table == RT_TABLE_LOCAL) {
    return Status::Fail("Rules to table " + std::to_string(rule.table) + " are not ours.");
  }
  // Priority 0 is refused, and an IPv4 rule may suppress at most 32 bits.
  if (rule.priority == 0) return Status::Fail("Rule priority 0 belongs to the local table.");
  if (rule.suppressPrefixLength && *rule.suppressPrefixLength > MaxPrefix(rule.family)) {
    return Status::Fail("A rule's suppressed prefix length is over " +
                        std::to_string(MaxPrefix(rule.family)) + ".");
  }
  return Status::Ok();
}

Result<RouteNetlink> RouteNetlink::Open() {
  platform::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd.valid()) return Status::Fail("Cannot open a routing socket: " + ErrnoText(errno));
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // nl_pid 0 lets the kernel choose the socket's port id; Exchange and DumpRoutes only accept
  // datagrams sent from port 0, the kernel.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    return Status::Fail("Cannot bind a routing socket: " + ErrnoText(errno));
  }
  // Acknowledgements carry the failed request's header only, not the request.
  const int one = 1;
  if (::setsockopt(fd.get(), SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one) != 0) {
    return Status::Fail("Cannot set up a routing socket: " + ErrnoText(errno));
  }
  int size = kReceiveBuffer;
  // SO_RCVBUFFORCE needs CAP_NET_ADMIN; without it, plain SO_RCVBUF is tried, which the system
  // maximum caps.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  // Example: with the common 212992 bytes reported, 212992 / 2 / 1024 = 104 requests per batch;
  // the clamp keeps the limit between 16 and 4096.
  int granted = 0;
  socklen_t grantedSize = sizeof granted;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &granted, &grantedSize) != 0 || granted <= 0) {
    granted = 212992;
  }
  // The kernel answers while it reads the batch; an answer that does not fit
  // the receive buffer is lost. Batches stay well inside it.
  const std::size_t limit =
      std::clamp<std::size_t>(static_cast<std::size_t>(granted) / 2 / kAckCost, 16, 4096);
  // A recvmmsg that waits longer than 10 seconds fails with EAGAIN, which Exchange reports as
  // unanswered requests.
  timeval timeout{10, 0};
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return RouteNetlink(std::move(fd), limit);
}

Result<std::vector<int>> RouteNetlink::Exchange(const std::vector<std::string>& requests) {
  // -1 marks "not answered yet"; answers become 0 or a positive errno.
  std::vector<int> answers(requests.size(), -1);
  // Room for many acknowledgements (36 bytes each) in one recvmmsg; an
  // answer too large for its slot is cut, which leaves its header whole.
  constexpr std::size_t kSlots = 256, kSlotBytes = 512;
  std::vector<char> buffer(kSlots * kSlotBytes);
  std::vector<iovec> slots(kSlots);
  std::vector<mmsghdr> headers(kSlots);
  std::vector<sockaddr_nl> senders(kSlots);
  for (std::size_t k = 0; k < kSlots; ++k) slots[k] = {buffer.data() + k * kSlotBytes, kSlotBytes};
  std::size_t next = 0;
  while (next < requests.size()) {
    const std::size_t first = next;
    // Sequence numbers in a batch are consecutive from here, so an acknowledgement's sequence
    // minus this is its index in the batch. The unsigned subtraction stays right across
    // wrap-around and puts answers from older batches at offsets of at least count.
    const std::uint32_t firstSequence = sequence_;
    std::string batch;
    // The first request always goes in, even one larger than kBatchBytes; after it, the batch
    // stops at batchLimit_ or at 64 KB.
    while (next < requests.size() && next - first < batchLimit_ &&
           (batch.empty() || batch.size() + requests[next].size() <= kBatchBytes)) {
      // The sequence is stamped on a copy, so the caller's requests stay unchanged.
      std::string request = requests[next];
      const std::uint32_t sequence = sequence_++;
      std::memcpy(request.data() + offsetof(nlmsghdr, nlmsg_seq), &sequence, sizeof sequence);
      batch += request;
      ++next;
    }
    const std::size_t count = next - first;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
      sent = ::sendto(fd_.get(), batch.data(), batch.size(), 0,
                      reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return Status::Fail("The routing socket refused a batch: " + ErrnoText(errno));

    // Every answer is a datagram of its own: many are taken per call.
    std::size_t pending = count;
    while (pending > 0) {
      const unsigned taking = static_cast<unsigned>(std::min(pending, slots.size()));
      for (unsigned k = 0; k < taking; ++k) {
        headers[k] = {};
        headers[k].msg_hdr.msg_name = &senders[k];
        headers[k].msg_hdr.msg_namelen = sizeof(sockaddr_nl);
        headers[k].msg_hdr.msg_iov = &slots[k];
        headers[k].msg_hdr.msg_iovlen = 1;
      }
      // MSG_WAITFORONE blocks only for the first datagram, then takes what is already queued
      // without waiting.
      const int received = ::recvmmsg(fd_.get(), headers.data(), taking, MSG_WAITFORONE, nullptr);
      if (received < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          return Status::Fail("The kernel did not answer " + std::to_string(pending) +
                              " routing requests.");
        }
        // An overflowed receive buffer shows up here as ENOBUFS, and the answers that did not fit
        // are lost.
        return Status::Fail("Answers of the kernel to routing requests were lost: " +
                            ErrnoText(errno));
      }
      for (int k = 0; k < received; ++k) {
        if (senders[k].nl_pid != 0) continue;  // only the kernel answers
        std::size_t size = headers[k].msg_len;
        for (auto* header = static_cast<nlmsghdr*>(slots[k].iov_base); NLMSG_OK(header, size);
             header = NLMSG_NEXT(header, size)) {
          // With NLM_F_ACK every request is answered by an NLMSG_ERROR message, whose error is 0
          // on success; other message types are skipped.
          if (header->nlmsg_type != NLMSG_ERROR ||
              header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
            continue;
          }
          const std::uint32_t offset = header->nlmsg_seq - firstSequence;
          // A second answer for the same request is ignored, so `pending` drops once per request.
          if (offset >= count || answers[first + offset] != -1) continue;
          nlmsgerr error;
          std::memcpy(&error, NLMSG_DATA(header), sizeof error);
          answers[first + offset] = -error.error;
          --pending;
        }
      }
    }
  }
  return answers;
}

Result<BatchResult> RouteNetlink::AddRoutes(const std::vector<RouteSpec>& routes) {
  return RunBatch(
      routes, ValidateRoute, [](const RouteSpec& r) { return RouteRequest(r, true); },
      [this](const std::vector<std::string>& requests) { return Exchange(requests); }, {});
}

// Uses NLM_F_REPLACE without NLM_F_CREATE, so only an equal route already present is taken over.
Result<BatchResult> RouteNetlink::AdoptRoutes(const std::vector<RouteSpec>& routes) {
  return RunBatch(
      routes, ValidateRoute, [](const RouteSpec& r) { return RouteRequest(r, true, true); },
      [this](const std::vector<std::string>& requests) { return Exchange(requests); }, {});
}

// ESRCH (no such route) and ENODEV (its device is gone) both count as removed.
Result<BatchResult> RouteNetlink::DeleteRoutes(const std::vector<RouteSpec>& routes) {
  return RunBatch(
      routes, ValidateRoute, [](const RouteSpec& r) { return RouteRequest(r, false); },
      [this](const std::vector<std::string>& requests) { return Exchange(requests); },
      {ESRCH, ENODEV});
}

Result<BatchResult> RouteNetlink::AddRules(const std::vector<RuleSpec>& rules) {
  return RunBatch(
      rules, ValidateRule, [](const RuleSpec& r) { return RuleRequest(r, true); },
      [this](const std::vector<std::string>& requests) { return Exchange(requests); }, {});
}

// ENOENT means the rule is already gone and counts as removed.
Result<BatchResult> RouteNetlink::DeleteRules(const std::vector<RuleSpec>& rules) {
  return RunBatch(
      rules, ValidateRule, [](const RuleSpec& r) { return RuleRequest(r, false); },
      [this](const std::vector<std::string>& requests) { return Exchange(requests); }, {ENOENT});
}

Result<std::vector<InstalledRoute>> RouteNetlink::DumpRoutes(int family) {
  if (family != AF_INET && family != AF_INET6) return Status::Fail("Unknown address family.");
  std::vector<char> buffer(kReceiveChunk);
  // A dump that the kernel marks as interrupted (the table changed under it)
  // is read again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt sends a fresh request with its own sequence number; messages with any other
    // sequence are skipped below.
    Request request(RTM_GETROUTE, NLM_F_DUMP);
    rtmsg message{};
    message.rtm_family = static_cast<unsigned char>(family);
    request.Body(message);
    std::string bytes = request.Finish();
    const std::uint32_t sequence = sequence_++;
    std::memcpy(bytes.data() + offsetof(nlmsghdr, nlmsg_seq), &sequence, sizeof sequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
      return Status::Fail("Cannot read the routing table: " + ErrnoText(errno));
    }
    std::vector<InstalledRoute> routes;
    bool interrupted = false;
    for (bool done = false; !done;) {
      sockaddr_nl from{};
      socklen_t fromSize = sizeof from;
      iovec chunk{buffer.data(), buffer.size()};
      msghdr received{};
      received.msg_name = &from;
      received.msg_namelen = fromSize;
      received.msg_iov = &chunk;
      received.msg_iovlen = 1;
      const ssize_t n = ::recvmsg(fd_.get(), &received, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::Fail("Cannot read the routing table: " + ErrnoText(errno));
      }
      // A cut datagram would lose routes, so the dump fails instead.
      if (received.msg_flags & MSG_TRUNC)
        return Status::Fail("The routing table dump was cut short.");
      if (from.nl_pid != 0) continue;
      auto size = static_cast<std::size_t>(n);
      for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, size);
           header = NLMSG_NEXT(header, size)) {
        if (header->nlmsg_seq != sequence) continue;
        // The dump is still read to NLMSG_DONE after an interruption, so none of it stays queued
        // when the next attempt starts; after 5 interrupted attempts the call fails.
        if (header->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
        if (header->nlmsg_type == NLMSG_DONE) {
          done = true;
          break;
        }
        if (header->nlmsg_type == NLMSG_ERROR) {
          nlmsgerr error{};
          if (header->nlmsg_len >= NLMSG_LENGTH(sizeof error)) {
            std::memcpy(&error, NLMSG_DATA(header), sizeof error);
          }
          return Status::Fail("Cannot read the routing table: " + ErrnoText(-error.error));
        }
        if (header->nlmsg_type != RTM_NEWROUTE) continue;
        auto route = ParseRouteMessage(static_cast<const char*>(NLMSG_DATA(header)),
                                       header->nlmsg_len - NLMSG_LENGTH(0));
        // Malformed messages and routes of the other family are left out.
        if (route && route->route.family == family) routes.push_back(*route);
      }
    }
    if (!interrupted) return routes;
  }
  return Status::Fail("The routing table kept changing while it was read.");
}

// Only main-table unicast routes with prefix 0 and a gateway or device count, skipping the
// excluded device. The lowest metric wins, and on a tie the earlier route stays; e.g. metrics 600
// and 100 give 100.
std::optional<DefaultRoute> BestDefaultRoute(const std::vector<InstalledRoute>& routes, int family,
                                             int excludeIfindex) {
  std::optional<DefaultRoute> best;
  for (const InstalledRoute& installed : routes) {
    const RouteSpec& route = installed.route;
    if (route.family != family || route.table != RT_TABLE_MAIN || route.prefix != 0 ||
        route.type != RTN_UNICAST) {
      continue;
    }
    if ((!route.gateway && route.ifindex <= 0) ||
        (excludeIfindex > 0 && route.ifindex == excludeIfindex)) {
      continue;
    }
    if (best && best->metric <= route.metric) continue;
    best = DefaultRoute{family, route.gateway, route.ifindex, route.metric};
  }
  return best;
}

// Fails when no route qualifies, rather than returning an empty result.
Result<DefaultRoute> RouteNetlink::FindDefaultRoute(int family) {
  auto routes = DumpRoutes(family);
  if (!routes.ok()) return Status::Fail(routes.error());
  const std::optional<DefaultRoute> best = BestDefaultRoute(routes.value(), family);
  if (!best) {
    return Status::Fail(std::string("There is no IPv") + (family == AF_INET6 ? "6" : "4") +
                        " default route.");
  }
  return *best;
}

}  // namespace tavrix::service
