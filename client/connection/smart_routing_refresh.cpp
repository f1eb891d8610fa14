// Refreshing the smart-routing cache: the configuration when due, the
// bypass-domain routes and the verified tables.
#include <QFileInfo>
#include <stdexcept>

#include "connection/smart_routing_config.h"
#include "connection/smart_routing_files.h"
#include "connection/smart_routing_manager.h"
#include "connection/table_download.h"
#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/preference_keys.h"
#include "core/preferences.h"
#include "core/uncaught_errors.h"
#include "routing/cidr.h"

namespace tavrix::client {
namespace {

// The endpoint that refreshIfDue posts to whenever the cache is not fresh.
const QString kSmartConfigPath = QStringLiteral("/api/server/routingTable/smartConfig");

// Used as the unwrap callback for the configuration response: a payload that is not a JSON object
// fails the refresh with this message and never reaches SmartRoutingConfig::fromJson.
QJsonObject configurationMap(const QJsonValue& data) {
  if (!data.isObject()) throw std::runtime_error("smart routing configuration is not a map");
  return data.toObject();
}

// Awaits every task, so none outlives the call; then throws the first failure.
template <typename T>
QCoro::Task<std::vector<T>> awaitAll(std::vector<QCoro::Task<T>> tasks) {
  std::vector<T> out;
  std::exception_ptr failure;
  // Tasks are awaited in list order, and a throwing task does not stop the loop, so the later ones
  // are still awaited; out only ever holds the results of tasks that succeeded, and it is returned
  // only when none failed.
  for (QCoro::Task<T>& task : tasks) {
    try {
      out.push_back(co_await std::move(task));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  co_return out;
}

// Bypass-domain lookups as host routes; throws when the set overruns `total`.
QCoro::Task<std::vector<std::string>> bypassRoutes(HostResolver resolve, QStringList domains,
                                                   std::chrono::milliseconds each,
                                                   std::chrono::milliseconds total) {
  // Each single lookup is bounded by `each`, and withTimeout gives nothing when the whole set has
  // not ended within `total`; by the Options defaults these are 4000 ms and 5000 ms.
  const std::optional<std::vector<HostLookup>> lookups =
      co_await withTimeout(lookupAll(std::move(resolve), std::move(domains), each), total);
  if (!lookups) {
    throw std::runtime_error(QStringLiteral("bypass-domain lookups did not end within %1 ms")
                                 .arg(total.count())
                                 .toStdString());
  }
  std::vector<std::string> routes;
  // Every address of every lookup becomes a host route, whatever its family; a domain that
  // resolved to nothing adds nothing.
  for (const HostLookup& lookup : *lookups) {
    for (const QHostAddress& address : lookup.addresses) routes.push_back(hostRoute(address));
  }
  co_return normalise(routes);
}

}  // namespace

QCoro::Task<> SmartRoutingManager::refreshIfDue() {
  const std::optional<qint64> last = co_await prefs_.getInt(pref_keys::smart::kLastFetch);
  const std::optional<qint64> storedInterval = co_await prefs_.getInt(pref_keys::smart::kInterval);
  const std::optional<QString> storedMode = co_await prefs_.getString(pref_keys::smart::kMode);
  const std::optional<QString> version = co_await prefs_.getString(pref_keys::smart::kVersion);
  const std::optional<QStringList> dns = co_await prefs_.getStringList(pref_keys::smart::kDns);
  // The stored interval goes through clampInterval even when it is absent; it is in seconds and is
  // compared below with a difference in milliseconds, hence the factor of 1000.
  const qint64 interval = SmartRoutingConfig::clampInterval(storedInterval);
  const qint64 nowMs = now();

  const RoutingMode mode = routingModeFromText(storedMode.value_or(QString()).toStdString());
  // Global and direct modes use no tables, so they count as complete without the two files; any
  // other mode needs both tables to be usable.
  const bool complete = mode == RoutingMode::global || mode == RoutingMode::direct ||
                        (tableUsable(QString::fromLatin1(kDirectFile)) &&
                         tableUsable(QString::fromLatin1(kProxyFile)));
  // Beyond complete tables, fresh needs a stored version, at least one DNS server, a bypass file
  // (an empty one counts), a positive last fetch and an age under the interval: with 3600 s and a
  // fetch 1,000,000 ms ago, 1,000,000 < 3,600,000 and no request is made.
  const bool fresh = complete && !version.value_or(QString()).isEmpty() &&
                     !dns.value_or(QStringList()).isEmpty() &&
                     QFileInfo::exists(filePath(QString::fromLatin1(kBypassFile))) &&
                     last.value_or(0) > 0 && nowMs - last.value_or(0) < interval * 1000;
  if (fresh) co_return;

  // A failed request or a payload that is not a map is thrown to the caller, and nothing in the
  // cache has changed at that point.
  const QJsonObject result = co_await api_.postJson(kSmartConfigPath);
  co_await apply(unwrap(result, configurationMap), nowMs);
}

QCoro::Task<> SmartRoutingManager::apply(QJsonObject data, qint64 now) {
  // The settings reach the preferences before any file is touched, and kLastFetch gets the time
  // read when the refresh began, so a table download that fails later still counts as this
  // refresh.
  const SmartRoutingConfig config = SmartRoutingConfig::fromJson(data);
  co_await prefs_.setString(pref_keys::smart::kMode,
                            QString::fromUtf8(routingModeName(config.mode)));
  co_await prefs_.setString(pref_keys::smart::kAction,
                            QString::fromUtf8(defaultActionName(config.action)));
  co_await prefs_.setStringList(pref_keys::smart::kDns, config.dnsServers);
  co_await prefs_.setInt(pref_keys::smart::kInterval, config.intervalSec);
  co_await prefs_.setInt(pref_keys::smart::kLastFetch, now);

  const QString directPath = filePath(QString::fromLatin1(kDirectFile));
  const QString proxyPath = filePath(QString::fromLatin1(kProxyFile));
  // Modes without tables drop both table files and leave an empty bypass file, so the existence
  // test in refreshIfDue passes, and then record the version at once.
  if (config.mode == RoutingMode::global || config.mode == RoutingMode::direct) {
    removeIfPresent(directPath);
    removeIfPresent(proxyPath);
    writeReplacing(filePath(QString::fromLatin1(kBypassFile)), QByteArray());
    co_await prefs_.setString(pref_keys::smart::kVersion, config.version);
    co_return;
  }

  // Bypass routes are resolved on every applied configuration, before the version test below and
  // whatever its result; this call logs its own failures and does not throw.
  co_await resolveBypassDomains(config.bypassDomains);

  const std::optional<QString> stored = co_await prefs_.getString(pref_keys::smart::kVersion);
  // An empty server version never counts as current, so the tables are downloaded in that case; a
  // matching version with either file gone is downloaded again as well.
  const bool current = !config.version.isEmpty() && config.version == stored.value_or(QString()) &&
                       QFileInfo::exists(directPath) && QFileInfo::exists(proxyPath);
  if (current) co_return;

  // Table failures are logged, not thrown: the mode and other settings already written stay, and
  // the stored version is left unchanged.
  std::optional<QString> failure;
  try {
    co_await downloadTables(config);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (failure) {
    AppLogger::warn(QStringLiteral("Smart routing update failed; keeping cached rules error=") +
                    *failure);
  }
}

QCoro::Task<> SmartRoutingManager::resolveBypassDomains(QStringList domains) {
  std::optional<QString> failure;
  try {
    const QString path = filePath(QString::fromLatin1(kBypassFile));
    // No bypass domains empties the file, so routes from an earlier configuration stop being used.
    if (domains.isEmpty()) {
      writeReplacing(path, QByteArray());
    } else {
      const std::vector<std::string> routes = co_await bypassRoutes(
          options_.resolve, domains, options_.lookupLimit, options_.bypassLimit);
      // No address at all: the routes of the last good lookup stay in use.
      if (!routes.empty()) writeReplacing(path, joinLines(routes));
    }
  } catch (...) {
    // A timeout of the whole set or a failed write lands here; the earlier bypass file then stays
    // in use.
    failure = errorText(std::current_exception());
  }
  if (failure) {
    AppLogger::warn(
        QStringLiteral(
            "Smart routing bypass-domain resolution failed; keeping cached routes error=") +
        *failure);
  }
}

QCoro::Task<> SmartRoutingManager::downloadTables(SmartRoutingConfig config) {
  // Parts are requested in the order directV4, directV6, proxyV4, proxyV6, and the indices 0 to 3
  // below rely on that order; a part with an empty URL yields no lines.
  std::vector<QCoro::Task<std::vector<std::string>>> parts;
  for (const SmartRoutingConfig::Part* part :
       {&config.directV4, &config.directV6, &config.proxyV4, &config.proxyV6})
    parts.push_back(downloader_->part(part->url, part->sha256));
  // A failed part (transfer, size, digest or UTF-8) throws here once all four have been awaited,
  // before either table is built.
  std::vector<std::vector<std::string>> bodies = co_await awaitAll(std::move(parts));

  std::vector<std::string> direct = std::move(bodies[0]);
  direct.insert(direct.end(), bodies[1].begin(), bodies[1].end());
  // The configuration's bypass IPs join the direct table as given, and normalise below treats them
  // together with the downloaded lines.
  for (const QString& ip : config.bypassIps) direct.push_back(ip.toStdString());
  std::vector<std::string> proxy = std::move(bodies[2]);
  proxy.insert(proxy.end(), bodies[3].begin(), bodies[3].end());

  // Both tables are made before either file changes, so a failed check
  // leaves the cached pair as it was.
  const QByteArray directText = joinLines(normalise(direct));
  const QByteArray proxyText = joinLines(normalise(proxy));
  // The direct file is replaced before the proxy file, and the version is stored only after both,
  // so a failure in between leaves the old version and the next apply does not treat the pair as
  // current.
  writeReplacing(filePath(QString::fromLatin1(kDirectFile)), directText);
  writeReplacing(filePath(QString::fromLatin1(kProxyFile)), proxyText);
  co_await prefs_.setString(pref_keys::smart::kVersion, config.version);
}

}  // namespace tavrix::client
