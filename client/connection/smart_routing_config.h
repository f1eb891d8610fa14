// The smart-routing configuration as the server sends it
// ("/api/server/routingTable/smartConfig"), read leniently: missing nested
// maps are empty maps, numbers may arrive as text, and bypass domains the
// client must not resolve are dropped here.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "routing/routing_mode.h"

namespace tavrix::client {

struct SmartRoutingConfig {
  static constexpr qint64 kDefaultIntervalSec = 3600;
  static constexpr qint64 kMinIntervalSec = 300;
  static constexpr qint64 kMaxIntervalSec = 86400;
  static constexpr int kMaxDnsServers = 2;
  static constexpr int kMaxBypassDomains = 64;

  // One downloadable table part; an empty URL is an empty part, an empty
  // digest means no digest test.
  struct Part {
    QString url;
    QString sha256;  // trimmed, lower case
  };

  RoutingMode mode = RoutingMode::smart;
  DefaultAction action = DefaultAction::proxy;
  qint64 intervalSec = kDefaultIntervalSec;
  QString version;
  QStringList dnsServers;
  Part directV4, directV6, proxyV4, proxyV6;
  QStringList bypassIps;
  QStringList bypassDomains;  // lower case, no "*" or "/", distinct, at most 64

  static SmartRoutingConfig fromJson(const QJsonObject& data);
  // 3600 for what does not read as a number; then clamped to 300..86400.
  static qint64 clampInterval(std::optional<qint64> seconds);
};

}  // namespace tavrix::client
