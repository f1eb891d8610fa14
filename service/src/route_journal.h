// The undo journal of the routes and rules the service lays itself. Every
// route and rule is written to the journal (and flushed to disk) before it is
// added, so that the service can take back exactly what it added: at a stop,
// when the engine dies, and at the next start after the service was killed.
//
// One entry a line, single spaces, a line feed after every line:
//   route4 <network>/<len> via <gateway>|- dev <ifindex>|- table <n> metric <n> type <type>
//   route6 ...the same with IPv6 addresses
//   rule4 table <n> priority <n> suppress <len>|-
//   rule6 ...
// <type> is unicast, throw, unreachable or blackhole; numbers are decimal
// without sign or leading zeros.
//
// The file is read as hostile: a line that is not exactly this form, or
// names what the service never lays (table 0 or the local table 255, priority
// 0, host bits, a prefix over 32/128, a unicast route without next hop), is
// refused with its reason and never interpreted; the other lines still count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "route_netlink.h"
#include "tavrix/status.h"

namespace tavrix::service {

// Lines longer than this (the line feed not counted) are refused.
inline constexpr std::size_t kJournalLineLimit = 256;
// A larger journal is not read at all (7,500 routes take about 600 KB).
inline constexpr std::size_t kJournalSizeLimit = 16 * 1024 * 1024;

std::string JournalLine(const RouteSpec& route);  // without the line feed
std::string JournalLine(const RuleSpec& rule);

struct JournalEntries {
  std::vector<RouteSpec> routes;
  std::vector<RuleSpec> rules;
  // "line <n>: <reason>" for every refused line, in file order.
  std::vector<std::string> refused;
};

// One line without its line feed; refused lines give the reason.
Status ParseJournalLine(std::string_view line, JournalEntries& into);

// Appends the entries (each validated first: nothing is written when one is
// refused) to the journal at `path`, created 0600 when missing and never
// through a symbolic link, and flushes it to disk. A last line left
// half-written by a killed service is closed first, so it stays the only
// refused line.
Status AppendToJournal(const std::string& path, const std::vector<RouteSpec>& routes,
                       const std::vector<RuleSpec>& rules = {});

// The entries of the journal; a missing journal has none. Fails (nothing is
// read) for a file that is not a regular file of this user, is larger than
// kJournalSizeLimit, or cannot be read.
Result<JournalEntries> ReadJournal(const std::string& path);

// Replaces the journal with exactly these entries (validated, flushed, then
// renamed over it); no entries remove it.
Status RewriteJournal(const std::string& path, const std::vector<RouteSpec>& routes,
                      const std::vector<RuleSpec>& rules = {});

// Removes the journal; a missing one is fine.
Status ClearJournal(const std::string& path);

struct JournalRemoval {
  std::size_t routesRemoved = 0;  // deleted, or already gone
  std::size_t rulesRemoved = 0;
  std::size_t refusedLines = 0;
  std::size_t failures = 0;  // entries the kernel refused to delete
};

// Deletes exactly the journaled rules, then routes, in batches (entries
// already gone are fine), logs every refused line and failure to the service
// log, and removes the journal. When the journal cannot be read it is moved
// aside to `<path>.refused` and the failure returned; when the routing socket
// fails the journal stays for the next attempt.
Result<JournalRemoval> RemoveJournaledRoutes(const std::string& path);

}  // namespace tavrix::service
