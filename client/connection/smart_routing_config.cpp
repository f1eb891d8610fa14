/*
 * Reads the server's smart-routing configuration object into a SmartRoutingConfig, tolerating
 * missing or mistyped members. fromJson first reads the top-level scalars through the json_read
 * helpers. It then builds four table parts, each pairing a URL from "rules" with a digest from
 * "stats.sha256". Last come the DNS servers and the bypass lists, each filtered, and the domain
 * list capped.
 */
#include "connection/smart_routing_config.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>

#include "core/json_read.h"
#include "routing/cidr.h"

namespace tavrix::client {
namespace {

QJsonObject mapAt(const QJsonValue& parent, const char* key) {
  return member(parent, QString::fromLatin1(key)).toObject();
}

QJsonArray listAt(const QJsonValue& parent, const char* key) {
  return member(parent, QString::fromLatin1(key)).toArray();
}

// The URL and the digest come from different maps under different keys; an absent value gives an
// empty string, and the digest is also lower-cased.
SmartRoutingConfig::Part partOf(const QJsonObject& rules, const QJsonObject& digests,
                                const char* urlKey, const char* digestKey) {
  const QJsonValue url = rules.value(QString::fromLatin1(urlKey));
  const QJsonValue digest = digests.value(QString::fromLatin1(digestKey));
  return {isAbsent(url) ? QString() : textForm(url).trimmed(),
          isAbsent(digest) ? QString() : textForm(digest).trimmed().toLower()};
}

QStringList dnsServersOf(const QJsonObject& data) {
  QStringList out;
  for (const QJsonValue& v : listAt(mapAt(data, "dns"), "nameservers")) {
    const QString address = textForm(v).trimmed();
    if (!parseAddress(address.toStdString())) continue;
    out << address;
    if (out.size() == SmartRoutingConfig::kMaxDnsServers) break;
  }
  return out;
}

// Empty entries and entries with "*" or "/" are dropped; duplicates are compared after trimming
// and lower-casing, and the list stops at 64 entries.
QStringList bypassDomainsOf(const QJsonObject& bypass) {
  QStringList out;
  QSet<QString> seen;
  for (const QJsonValue& v : bypass.value(QStringLiteral("domains")).toArray()) {
    const QString domain = textForm(v).trimmed().toLower();
    if (domain.isEmpty() || domain.contains(QLatin1Char('*')) || domain.contains(QLatin1Char('/')))
      continue;
    if (seen.contains(domain)) continue;
    seen.insert(domain);
    out << domain;
    if (out.size() == SmartRoutingConfig::kMaxBypassDomains) break;
  }
  return out;
}

}  // namespace

// An absent value becomes 3600 before clamping; e.g. 60 gives 300 and 100000 gives 86400.
qint64 SmartRoutingConfig::clampInterval(std::optional<qint64> seconds) {
  return std::clamp(seconds.value_or(kDefaultIntervalSec), kMinIntervalSec, kMaxIntervalSec);
}

SmartRoutingConfig SmartRoutingConfig::fromJson(const QJsonObject& data) {
  SmartRoutingConfig c;
  c.mode = routingModeFromText(readPlainText(data.value(QStringLiteral("mode"))).toStdString());
  c.action = defaultActionFromText(
      readPlainText(data.value(QStringLiteral("default_action"))).toStdString());
  c.intervalSec = clampInterval(readOptInt(data.value(QStringLiteral("update_interval_sec"))));
  c.version = firstNonEmpty(
      {data.value(QStringLiteral("version")), data.value(QStringLiteral("routing_id"))});
  c.dnsServers = dnsServersOf(data);

  const QJsonObject rules = mapAt(data, "rules");
  const QJsonObject digests = mapAt(mapAt(data, "stats"), "sha256");
  c.directV4 = partOf(rules, digests, "direct_ips_url", "direct_v4");
  c.directV6 = partOf(rules, digests, "direct_ips_v6_url", "direct_v6");
  c.proxyV4 = partOf(rules, digests, "proxy_ips_url", "proxy_v4");
  c.proxyV6 = partOf(rules, digests, "proxy_ips_v6_url", "proxy_v6");

  const QJsonObject bypass = mapAt(data, "bypass");
  // Bypass IPs are kept as text with no address check, duplicate test or cap, unlike the domains.
  for (const QJsonValue& v : bypass.value(QStringLiteral("ips")).toArray())
    c.bypassIps << textForm(v);
  c.bypassDomains = bypassDomainsOf(bypass);
  return c;
}

}  // namespace tavrix::client
