// Keeps the split-routing data the server prescribes and applies it to each
// connect attempt: the configuration (refreshed when due), the verified
// direct and proxy tables, the bypass-domain routes and the host routes of
// the client's own service hosts, cached in the "smart_routing" folder and
// the preferences. There is no background timer: everything runs inside a
// connect attempt, which never overlaps another.
#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection/host_lookup.h"
#include "connection/smart_routing_files.h"
#include "connection/vpn_controller.h"
#include "routing/routing_mode.h"

namespace tavrix::client {

class ApiClient;
class Preferences;
class TableDownloader;
struct SmartRoutingConfig;

class SmartRoutingManager : public SmartRouting {
 public:
  struct Options {
    QString directory;         // empty: <application support>/smart_routing
    QStringList serviceHosts;  // API, asset and log-service hosts; empty: the settings
    std::chrono::milliseconds downloadLimit{8000};
    std::chrono::milliseconds lookupLimit{4000};
    std::chrono::milliseconds bypassLimit{5000};
    HostResolver resolve;           // null: the system resolver
    std::function<qint64()> nowMs;  // null: the system clock
  };

  static constexpr char kDirectFile[] = "smart_direct_ips.txt";
  static constexpr char kProxyFile[] = "smart_proxy_ips.txt";
  static constexpr char kBypassFile[] = "smart_bypass_domain_ips.txt";
  static constexpr char kControlPlaneFile[] = "control_plane_ips.txt";

  SmartRoutingManager(ApiClient& api, Preferences& prefs);
  SmartRoutingManager(ApiClient& api, Preferences& prefs, Options options);
  ~SmartRoutingManager() override;
  SmartRoutingManager(const SmartRoutingManager&) = delete;
  SmartRoutingManager& operator=(const SmartRoutingManager&) = delete;

  // The API, asset and log-service hosts and the host of the API base URL
  // in use, without duplicates.
  QStringList controlPlaneHosts() const;
  // Fresh IPv4 host routes of those hosts followed by the cached ones. A file
  // that cannot be read or written fails the call.
  QCoro::Task<std::vector<std::string>> controlPlaneRoutes();
  // Fetches and applies the configuration unless the cache is complete and
  // younger than the server's interval. A failed request is thrown.
  QCoro::Task<> refreshIfDue();

  // The profile with its routing mode, DNS guard and control-plane routes;
  // only the guard and the control-plane routes when the smart-routing data
  // cannot be had.
  QCoro::Task<QString> prepareOpenVpn(QString profile) override;
  // The document with smart routing's rules; control-plane rules and the
  // proxy as "final" when the smart-routing data cannot be had.
  QCoro::Task<QString> prepareSingBox(QString document) override;

  // A table file of the folder (by name), normalised; none when missing.
  std::vector<std::string> readTable(const QString& file) const;
  bool tableUsable(const QString& file) const;
  // The path of a file in the folder; creates the folder.
  QString filePath(const QString& file) const;

 private:
  struct Routing;

  QCoro::Task<> apply(QJsonObject data, qint64 now);
  QCoro::Task<> resolveBypassDomains(QStringList domains);
  QCoro::Task<> downloadTables(SmartRoutingConfig config);
  QCoro::Task<Routing> readRouting();
  qint64 now() const;

  ApiClient& api_;
  Preferences& prefs_;
  Options options_;
  std::unique_ptr<TableDownloader> downloader_;
  // Connect attempts read the same tables again and again; they change only
  // when a refresh replaces them.
  mutable TableFileCache tables_;
};

}  // namespace tavrix::client
