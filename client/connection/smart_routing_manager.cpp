/*
 * Prepares OpenVPN profiles and sing-box documents with smart routing applied. Both prepare
 * methods first resolve the client's service hosts into a control-plane bypass list, then refresh
 * the tables when due. They then read the mode and default action from preferences and the direct,
 * proxy and bypass tables from files, and pass all of it to the profile builder or to addRoutes.
 * Table reads go through the TableFileCache member tables_. When a step after the bypass list
 * throws, the result still carries the control-plane bypass: an unrouted profile for OpenVPN, or a
 * sing-box document that sends everything else to the proxy.
 */
#include "connection/smart_routing_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

#include "connection/singbox_routes.h"
#include "connection/smart_routing_config.h"
#include "connection/smart_routing_files.h"
#include "connection/table_download.h"
#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/preference_keys.h"
#include "core/preferences.h"
#include "core/uncaught_errors.h"
#include "routing/cidr.h"
#include "routing/openvpn_profile.h"

namespace tavrix::client {
namespace {

// The host of a URL, or of a bare "host[:port]".
QString hostOf(const QString& text) {
  // A bare host gets an https scheme so QUrl parses it as an authority; e.g. "host.test:8443"
  // gives "host.test".
  const QString url =
      text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text;
  return QUrl(url).host();
}

// Lists are appended in the given order, and duplicates are kept.
std::vector<std::string> concat(std::initializer_list<const std::vector<std::string>*> lists) {
  std::vector<std::string> out;
  for (const auto* list : lists) out.insert(out.end(), list->begin(), list->end());
  return out;
}

QString joined(const std::vector<std::string>& list, char separator) {
  QString out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += QLatin1Char(separator);
    out += QString::fromStdString(list[i]);
  }
  return out;
}

}  // namespace

struct SmartRoutingManager::Routing {
  RoutingMode mode = RoutingMode::smart;
  DefaultAction action = DefaultAction::proxy;
  std::vector<std::string> direct;
  std::vector<std::string> proxy;
  std::vector<std::string> bypass;
};

SmartRoutingManager::SmartRoutingManager(ApiClient& api, Preferences& prefs)
    : SmartRoutingManager(api, prefs, Options()) {}

// An empty directory falls back to smart_routing under the application support folder, and an
// unset resolver falls back to lookupHostAddresses.
SmartRoutingManager::SmartRoutingManager(ApiClient& api, Preferences& prefs, Options options)
    : api_(api),
      prefs_(prefs),
      options_(std::move(options)),
      downloader_(std::make_unique<TableDownloader>(options_.downloadLimit)) {
  if (options_.directory.isEmpty())
    options_.directory = AppPaths::applicationSupportDir() + QStringLiteral("/smart_routing");
  if (!options_.resolve) options_.resolve = lookupHostAddresses;
}

SmartRoutingManager::~SmartRoutingManager() = default;

// nowMs, when set, replaces the wall clock.
qint64 SmartRoutingManager::now() const {
  return options_.nowMs ? options_.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

// The directory is created on every call, and a failure to create it throws.
QString SmartRoutingManager::filePath(const QString& file) const {
  if (!QDir().mkpath(options_.directory))
    throw std::runtime_error(("cannot create " + options_.directory).toStdString());
  return options_.directory + QLatin1Char('/') + file;
}

std::vector<std::string> SmartRoutingManager::readTable(const QString& file) const {
  return tables_.read(filePath(file));
}

bool SmartRoutingManager::tableUsable(const QString& file) const {
  return tables_.usable(filePath(file));
}

// Configured serviceHosts replace the three hosts taken from settings, and the API client's own
// host is always added. Empty hosts, such as those from a setting that does not parse, are
// removed, and so are duplicates.
QStringList SmartRoutingManager::controlPlaneHosts() const {
  QStringList hosts = options_.serviceHosts;
  if (hosts.isEmpty())
    hosts << hostOf(apiBaseUrlSetting()) << hostOf(assetHostSetting())
          << hostOf(logBaseUrlSetting());
  hosts << api_.baseUrl().host();
  hosts.removeAll(QString());
  hosts.removeDuplicates();
  return hosts;
}

// The cached file is read before the lookups, so it holds the routes of an earlier run.
QCoro::Task<std::vector<std::string>> SmartRoutingManager::controlPlaneRoutes() {
  const QString path = filePath(QString::fromLatin1(kControlPlaneFile));
  const std::vector<std::string> cached = tables_.read(path);
  const QStringList hosts = controlPlaneHosts();
  const std::vector<HostLookup> lookups =
      co_await lookupAll(options_.resolve, hosts, options_.lookupLimit);
  std::vector<std::string> addresses;
  for (const HostLookup& lookup : lookups) {
    if (lookup.failure) {
      AppLogger::warn(QStringLiteral("Control-plane bypass DNS failed domain=") + lookup.host +
                      QStringLiteral(" error=") + *lookup.failure);
    }
    // Only IPv4 answers become routes; IPv6 addresses are dropped.
    for (const QHostAddress& address : lookup.addresses) {
      if (address.protocol() == QAbstractSocket::IPv4Protocol)
        addresses.push_back(hostRoute(address));
    }
  }
  // The file is rewritten only when the lookups gave something different; if every lookup fails,
  // the old file stays.
  const std::vector<std::string> fresh = normalise(addresses);
  // The same routes as last time need no new file (and no flush to disk).
  if (!fresh.empty() && fresh != cached) writeReplacing(path, joinLines(fresh));
  // The result joins the fresh and cached routes, so a host that failed to resolve this time still
  // has the routes from an earlier run.
  const std::vector<std::string> routes = normalise(concat({&fresh, &cached}));
  AppLogger::info(
      QStringLiteral("Control-plane bypass prepared domains=%1 routes=").arg(hosts.size()) +
      joined(routes, ','));
  co_return routes;
}

// An unset preference is passed on as empty text.
QCoro::Task<SmartRoutingManager::Routing> SmartRoutingManager::readRouting() {
  const std::optional<QString> mode = co_await prefs_.getString(pref_keys::smart::kMode);
  const std::optional<QString> action = co_await prefs_.getString(pref_keys::smart::kAction);
  Routing r;
  r.mode = routingModeFromText(mode.value_or(QString()).toStdString());
  r.action = defaultActionFromText(action.value_or(QString()).toStdString());
  r.direct = readTable(QString::fromLatin1(kDirectFile));
  r.proxy = readTable(QString::fromLatin1(kProxyFile));
  r.bypass = readTable(QString::fromLatin1(kBypassFile));
  co_return r;
}

// The control-plane routes are computed outside the try, so a failure there reaches the caller
// instead of the unrouted fallback.
QCoro::Task<QString> SmartRoutingManager::prepareOpenVpn(QString profile) {
  const std::vector<std::string> control = co_await controlPlaneRoutes();
  const std::string text = profile.toStdString();
  std::optional<QString> failure;
  try {
    co_await refreshIfDue();
    const Routing r = co_await readRouting();
    // Bypass entries join the direct table before aggregation; the proxy table and the
    // control-plane routes are passed separately.
    OpenVpnRouting routing{r.mode, r.action, aggregate(concat({&r.direct, &r.bypass})), r.proxy,
                           control};
    QString prepared = QString::fromStdString(OpenVpnProfileBuilder::routedProfile(text, routing));
    AppLogger::info(
        QStringLiteral(
            "Smart routing prepared mode=%1 default=%2 direct=%3 bypassDomains=%4 proxy=%5")
            .arg(QString::fromUtf8(routingModeName(r.mode)),
                 QString::fromUtf8(defaultActionName(r.action)))
            .arg(r.direct.size())
            .arg(r.bypass.size())
            .arg(r.proxy.size()));
    co_return prepared;
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  AppLogger::warn(QStringLiteral("Smart routing skipped error=") + failure.value_or(QString()) +
                  QStringLiteral(" stack=") + currentStackTrace());
  co_return QString::fromStdString(OpenVpnProfileBuilder::unroutedProfile(text, control));
}

QCoro::Task<QString> SmartRoutingManager::prepareSingBox(QString document) {
  const std::vector<std::string> control = co_await controlPlaneRoutes();
  std::vector<std::string> domains;
  for (const QString& host : controlPlaneHosts()) domains.push_back(host.toStdString());
  const std::string text = document.toStdString();
  std::optional<QString> failure;
  try {
    co_await refreshIfDue();
    const Routing r = co_await readRouting();
    // A table that reads as at least one entry is a usable one.
    const bool ready = !r.direct.empty() && !r.proxy.empty();
    // global always proxies and direct never does; other modes proxy when the default action is
    // proxy or either table is empty. E.g. smart mode with action direct and an empty proxy table
    // gives toProxy true.
    const bool toProxy =
        r.mode == RoutingMode::global ||
        (r.mode != RoutingMode::direct && (r.action == DefaultAction::proxy || !ready));
    // The control-plane routes join the direct CIDR list, while the service hosts go in separately
    // as direct domains.
    const std::vector<std::string> direct = aggregate(concat({&r.direct, &r.bypass, &control}));
    co_return QString::fromStdString(addRoutes(text, direct, domains, toProxy, r.proxy));
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  AppLogger::warn(QStringLiteral("sing-box smart routing fallback error=") +
                  failure.value_or(QString()) + QStringLiteral(" stack=") + currentStackTrace());
  // The fallback sends the default to the proxy, keeps only the control-plane routes direct and
  // adds no proxy list.
  co_return QString::fromStdString(addRoutes(text, control, domains, true, {}));
}

}  // namespace tavrix::client
