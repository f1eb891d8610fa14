/*
 * Keeps a text undo journal of the routes and rules the service lays, and uses it to take them
 * back. JournalLine formats each entry, and AppendToJournal validates a whole batch before it
 * appends and fsyncs it. ReadJournal loads the file under size and owner checks and passes each
 * line to ParseJournalLine, which dispatches to ParseRoute or ParseRule. A refused line is
 * collected with its reason instead of failing the read. RemoveJournaledRoutes feeds the parsed
 * entries to RouteNetlink's batch deletes and then clears the file; RewriteJournal replaces the
 * file through a ".new" sibling and a rename.
 */
#include "route_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/error_text.h"
#include "platform/files.h"
#include "service_log.h"

namespace tavrix::service {
namespace {

std::string ErrnoText(int err) { return WindowsErrorText(static_cast<std::uint32_t>(err)); }

struct TypeWord {
  std::uint8_t type;
  const char* word;
};
// ParseRoute and JournalLine both go through this table, so the words written are exactly the
// words accepted back.
constexpr TypeWord kTypes[] = {{RTN_UNICAST, "unicast"},
                               {RTN_THROW, "throw"},
                               {RTN_UNREACHABLE, "unreachable"},
                               {RTN_BLACKHOLE, "blackhole"}};

// Decimal, no sign, no leading zero, at most `max`.
std::optional<std::uint32_t> Number(std::string_view word, std::uint32_t max) {
  // Ten digits are enough for any 32-bit value and keep the 64-bit accumulator from overflowing;
  // "0" alone passes but "07" does not. Example: "4294967296" parses to 2^32 and is then refused
  // by the max check for a table number.
  if (word.empty() || word.size() > 10 || (word.size() > 1 && word[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Splits at every single space and keeps empty pieces: "a  b" gives "a", "", "b", and an empty
// line gives one empty word. The result therefore never has zero words, which ParseJournalLine
// relies on when it reads words[0].
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space - start));
    if (space == std::string_view::npos) return words;
    start = space + 1;
  }
}

Status Refuse(std::string reason) { return Status::Fail(std::move(reason)); }

// w[0] was already matched by the caller; nothing is added to `into` unless every check passes, so
// a refused line leaves it unchanged.
Status ParseRoute(const std::vector<std::string_view>& w, int family, JournalEntries& into) {
  // route4 <dst> via <gw> dev <n> table <n> metric <n> type <type>
  if (w.size() != 12 || w[2] != "via" || w[4] != "dev" || w[6] != "table" || w[8] != "metric" ||
      w[10] != "type") {
    return Refuse("not a route entry");
  }
  RouteSpec route;
  // ParseRouteSpec would read a bare address as a full-length host route, so the journal insists
  // on an explicit length.
  if (w[1].find('/') == std::string_view::npos)
    return Refuse("the destination has no prefix length");
  auto destination = ParseRouteSpec(w[1]);
  if (!destination.ok()) return Refuse(destination.error());
  // ParseRouteSpec picks the family from a ':' in the text, so an IPv6 network on a route4 line is
  // caught here.
  if (destination.value().family != family) return Refuse("the destination is of the other family");
  route = destination.value();
  if (w[3] != "-") {
    auto gateway = ParseAddress(family, w[3]);
    if (!gateway.ok()) return Refuse(gateway.error());
    route.gateway = gateway.value();
  }
  if (w[5] != "-") {
    // The bound keeps the cast to int positive; 0 is refused because "-" is the only way to write
    // "no device".
    const auto ifindex = Number(w[5], 0x7fffffff);
    if (!ifindex || *ifindex == 0) return Refuse("not a device index");
    route.ifindex = static_cast<int>(*ifindex);
  }
  const auto table = Number(w[7], 0xffffffffu);
  const auto metric = Number(w[9], 0xffffffffu);
  if (!table || !metric) return Refuse("not a table or metric number");
  route.table = *table;
  route.metric = *metric;
  bool known = false;
  for (const TypeWord& type : kTypes) {
    if (w[11] == type.word) {
      route.type = type.type;
      known = true;
    }
  }
  if (!known) return Refuse("unknown route type");
  // ValidateRoute adds the semantic limits, e.g. table 255, or a unicast route with neither
  // gateway nor device.
  if (Status valid = ValidateRoute(route); !valid.ok()) return valid;
  into.routes.push_back(route);
  return Status::Ok();
}

Status ParseRule(const std::vector<std::string_view>& w, int family, JournalEntries& into) {
  // rule4 table <n> priority <n> suppress <len>|-
  if (w.size() != 7 || w[1] != "table" || w[3] != "priority" || w[5] != "suppress") {
    return Refuse("not a rule entry");
  }
  RuleSpec rule;
  rule.family = family;
  const auto table = Number(w[2], 0xffffffffu);
  const auto priority = Number(w[4], 0xffffffffu);
  if (!table || !priority) return Refuse("not a table or priority number");
  rule.table = *table;
  rule.priority = *priority;
  if (w[6] != "-") {
    // 128 is the loosest bound; ValidateRule narrows it to 32 for rule4.
    const auto suppress = Number(w[6], 128);
    if (!suppress) return Refuse("not a prefix length to suppress");
    rule.suppressPrefixLength = *suppress;
  }
  if (Status valid = ValidateRule(rule); !valid.ok()) return valid;
  into.rules.push_back(rule);
  return Status::Ok();
}

// The path is a regular file of this user, read whole and bounded.
Result<std::string> ReadBounded(const std::string& path, bool& missing) {
  missing = false;
  // O_NOFOLLOW refuses a symbolic link as the last path part, and O_NONBLOCK keeps a FIFO left at
  // the path from blocking the open; fstat below then refuses anything that is not a regular file.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    // A missing journal reads as empty text, which ReadJournal turns into no entries.
    if (errno == ENOENT) {
      missing = true;
      return std::string();
    }
    return Status::Fail("Cannot open the route journal " + path + ": " + ErrnoText(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return Status::Fail("Cannot read the route journal " + path + ": " + ErrnoText(errno));
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return Status::Fail("The route journal " + path + " is not a file of the service.");
  }
  if (static_cast<std::size_t>(info.st_size) > kJournalSizeLimit) {
    return Status::Fail("The route journal " + path + " is larger than " +
                        std::to_string(kJournalSizeLimit) + " bytes.");
  }
  std::string content;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Status::Fail("Cannot read the route journal " + path + ": " + ErrnoText(errno));
    if (n == 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
    // Checked again while reading because the file can grow after fstat.
    if (content.size() > kJournalSizeLimit) {
      return Status::Fail("The route journal " + path + " is larger than " +
                          std::to_string(kJournalSizeLimit) + " bytes.");
    }
  }
  return content;
}

}  // namespace

std::string JournalLine(const RouteSpec& route) {
  const char* type = "unknown";
  for (const TypeWord& known : kTypes) {
    if (known.type == route.type) type = known.word;
  }
  return std::string(route.family == AF_INET6 ? "route6 " : "route4 ") +
         FormatAddress(route.family, route.destination) + "/" + std::to_string(route.prefix) +
         " via " + (route.gateway ? FormatAddress(route.family, *route.gateway) : "-") + " dev " +
         (route.ifindex > 0 ? std::to_string(route.ifindex) : "-") + " table " +
         std::to_string(route.table) + " metric " + std::to_string(route.metric) + " type " + type;
}

std::string JournalLine(const RuleSpec& rule) {
  return std::string(rule.family == AF_INET6 ? "rule6" : "rule4") + " table " +
         std::to_string(rule.table) + " priority " + std::to_string(rule.priority) + " suppress " +
         (rule.suppressPrefixLength ? std::to_string(*rule.suppressPrefixLength) : "-");
}

Status ParseJournalLine(std::string_view line, JournalEntries& into) {
  if (line.size() > kJournalLineLimit)
    return Refuse("longer than " + std::to_string(kJournalLineLimit) + " characters");
  for (char c : line) {
    // This also refuses tabs and a carriage return, so a line ending in CR LF is refused as a
    // whole.
    if (c < 0x20 || c > 0x7e) return Refuse("a character that is not printable ASCII");
  }
  const std::vector<std::string_view> words = Words(line);
  for (std::string_view word : words) {
    if (word.empty()) return Refuse("not single spaces between words");
  }
  if (words[0] == "route4") return ParseRoute(words, AF_INET, into);
  if (words[0] == "route6") return ParseRoute(words, AF_INET6, into);
  if (words[0] == "rule4") return ParseRule(words, AF_INET, into);
  if (words[0] == "rule6") return ParseRule(words, AF_INET6, into);
  // Only the first 32 characters of an unknown tag go into the reason, which keeps the logged
  // reason short.
  return Refuse("unknown entry \"" + std::string(words[0].substr(0, 32)) + "\"");
}

Status AppendToJournal(const std::string& path, const std::vector<RouteSpec>& routes,
                       const std::vector<RuleSpec>& rules) {
  std::string text;
  for (const RouteSpec& route : routes) {
    // Every entry is validated before the file is opened, so one bad entry leaves the journal
    // untouched.
    if (Status valid = ValidateRoute(route); !valid.ok()) return valid;
    text += JournalLine(route) + "\n";
  }
  for (const RuleSpec& rule : rules) {
    if (Status valid = ValidateRule(rule); !valid.ok()) return valid;
    text += JournalLine(rule) + "\n";
  }
  // No entries means no file is created; RewriteJournal relies on this when it is given nothing.
  if (text.empty()) return Status::Ok();
  // Read and write: the last byte shows whether a killed writer left a line open.
  platform::UniqueFd opened(::open(
      path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!opened.valid()) {
    return Status::Fail("Cannot write the route journal " + path + ": " + ErrnoText(errno));
  }
  const int fd = opened.get();
  struct stat info {};
  // O_CREAT does not fail on an existing file, so a file that belongs to another user is refused
  // here after the open.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return Status::Fail("The route journal " + path + " is not a file of the service.");
  }
  // Resets the mode of an existing file as well, whatever umask or earlier mode it had.
  if (::fchmod(fd, 0600) != 0) {
    return Status::Fail("Cannot protect the route journal " + path + ": " + ErrnoText(errno));
  }
  // Prefixing a line feed when the last byte is not one ends the torn line. The new entries then
  // start on lines of their own, and the torn text becomes a single refused line.
  if (info.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, info.st_size - 1) != 1) {
      return Status::Fail("Cannot read the route journal " + path + ": " + ErrnoText(errno));
    }
    if (last != '\n') text.insert(0, "\n");
  }
  if (Status written = platform::WriteAll(fd, text); !written.ok()) {
    return Status::Fail("Cannot write the route journal " + path + ": " + written.error());
  }
  // The entries must be on disk before the caller lays the routes they describe.
  if (::fsync(fd) != 0) {
    return Status::Fail("Cannot flush the route journal " + path + ": " + ErrnoText(errno));
  }
  return Status::Ok();
}

Result<JournalEntries> ReadJournal(const std::string& path) {
  bool missing = false;
  auto content = ReadBounded(path, missing);
  if (!content.ok()) return Status::Fail(content.error());
  JournalEntries entries;
  const std::string& text = content.value();
  std::size_t start = 0;
  // Line numbers start at 1 and count every line feed, refused lines included.
  for (std::size_t number = 1; start < text.size(); ++number) {
    const std::size_t end = text.find('\n', start);
    // Text after the last line feed can only be a write cut short; it is reported once and ends
    // the loop.
    if (end == std::string::npos) {
      entries.refused.push_back("line " + std::to_string(number) + ": half-written (no line end)");
      break;
    }
    const std::string_view line(text.data() + start, end - start);
    if (Status parsed = ParseJournalLine(line, entries); !parsed.ok()) {
      entries.refused.push_back("line " + std::to_string(number) + ": " + parsed.error());
    }
    start = end + 1;
  }
  return entries;
}

Status RewriteJournal(const std::string& path, const std::vector<RouteSpec>& routes,
                      const std::vector<RuleSpec>& rules) {
  // Written beside it, then renamed over it: a killed service leaves the old
  // journal or the new one, never half of either.
  const std::string fresh = path + ".new";
  // A ".new" left by a killed run must go first, because O_APPEND would otherwise add to its old
  // content.
  if (::unlink(fresh.c_str()) != 0 && errno != ENOENT) {
    return Status::Fail("Cannot replace the route journal " + path + ": " + ErrnoText(errno));
  }
  if (Status s = AppendToJournal(fresh, routes, rules); !s.ok()) return s;
  // With no entries, AppendToJournal created nothing, so removing the journal is the whole
  // rewrite.
  if (routes.empty() && rules.empty()) return ClearJournal(path);
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(fresh.c_str());
    return Status::Fail("Cannot replace the route journal " + path + ": " + ErrnoText(err));
  }
  return Status::Ok();
}

Status ClearJournal(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Status::Fail("Cannot remove the route journal " + path + ": " + ErrnoText(errno));
  }
  return Status::Ok();
}

Result<JournalRemoval> RemoveJournaledRoutes(const std::string& path) {
  auto read = ReadJournal(path);
  if (!read.ok()) {
    // An unreadable journal is renamed aside so the next start does not fail on the same file
    // again; if the rename fails, the journal stays where it is.
    const std::string aside = path + ".refused";
    if (::rename(path.c_str(), aside.c_str()) == 0) {
      ServiceLog(read.error() + " It was moved to " + aside + ".");
    } else {
      ServiceLog(read.error());
    }
    return Status::Fail(read.error());
  }
  const JournalEntries& entries = read.value();
  JournalRemoval removal;
  removal.refusedLines = entries.refused.size();
  for (const std::string& reason : entries.refused) {
    ServiceLog("A route journal line was refused and left alone: " + LogField(reason));
  }
  // The routing socket is only opened when there is something to delete.
  if (!entries.routes.empty() || !entries.rules.empty()) {
    auto netlink = RouteNetlink::Open();
    // These early returns skip ClearJournal, so a socket failure keeps the journal for a later
    // attempt.
    if (!netlink.ok()) return Status::Fail(netlink.error());
    // Rules first: traffic stops going to the tables before they are emptied.
    auto rules = netlink.value().DeleteRules(entries.rules);
    if (!rules.ok()) return Status::Fail(rules.error());
    auto routes = netlink.value().DeleteRoutes(entries.routes);
    if (!routes.ok()) return Status::Fail(routes.error());
    // applied also counts entries that were already gone (ESRCH, ENODEV, ENOENT in the delete
    // calls).
    removal.rulesRemoved = rules.value().applied;
    removal.routesRemoved = routes.value().applied;
    removal.failures = rules.value().failures.size() + routes.value().failures.size();
    // The failure indices point into entries.rules and entries.routes, because RunBatch maps each
    // answer back to its spec, so JournalLine reproduces the exact failing entry.
    for (const auto& [index, err] : rules.value().failures) {
      ServiceLog("A journaled rule could not be removed (" + JournalLine(entries.rules[index]) +
                 "): " + ErrnoText(err));
    }
    for (const auto& [index, err] : routes.value().failures) {
      ServiceLog("A journaled route could not be removed (" + JournalLine(entries.routes[index]) +
                 "): " + ErrnoText(err));
    }
  }
  // Failed entries would fail the same way the next time: the journal goes.
  if (Status cleared = ClearJournal(path); !cleared.ok()) return Status::Fail(cleared.error());
  return removal;
}

}  // namespace tavrix::service
