// Host-name lookups through the system resolver with a time limit, and the
// seam smart routing takes them through (tests hand in a slow resolver).
#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::client {

// The addresses of `host` (an address literal gives itself). Throws
// std::runtime_error with the resolver's text when the lookup fails, or when
// it has not answered within `limit`.
using HostResolver =
    std::function<QCoro::Task<QList<QHostAddress>>(QString host, std::chrono::milliseconds limit)>;

QCoro::Task<QList<QHostAddress>> lookupHostAddresses(QString host, std::chrono::milliseconds limit);

}  // namespace tavrix::client

namespace tavrix::client {

struct HostLookup {
  QString host;
  QList<QHostAddress> addresses;
  std::optional<QString> failure;  // the resolver's text, or the time limit
};

// Looks up every host at once, each within `limit`, and gives the answers in
// the order of `hosts` once all have ended. Never throws.
QCoro::Task<std::vector<HostLookup>> lookupAll(HostResolver resolve, QStringList hosts,
                                               std::chrono::milliseconds limit);

// "address/32" for IPv4, "address/128" for IPv6.
std::string hostRoute(const QHostAddress& address);

}  // namespace tavrix::client
