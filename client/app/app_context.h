// The one place that builds the client's long-lived parts and hands each its
// dependencies: the API client, the preferences with their token store, and
// the telemetry reporter behind the logger. The app entry builds one; a test
// or a tool builds its own (or only the pieces it needs).
#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "core/api_client.h"
#include "core/app_logger.h"
#include "core/preferences.h"
#include "core/secret_store.h"

namespace tavrix::client {

class AppContext {
 public:
  struct Options {
    QString apiBaseUrl;                        // empty: ApiLineResolver::resolveNow()
    QString appSupportDir;                     // empty: AppPaths::applicationSupportDir()
    std::shared_ptr<SecretStore> secretStore;  // null: the file stand-in in the app folder
    QUrl telemetryEndpoint;                    // empty: from the log base URL setting
    bool attachTelemetry = true;               // log lines go to the log service
    // A fixed token in place of the stored session (support tools); no
    // user id is sent with it.
    std::optional<QString> apiToken;
  };

  AppContext();
  explicit AppContext(Options options);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  const QString& apiBaseUrl() const { return apiBaseUrl_; }
  Preferences& preferences() { return *preferences_; }
  ApiClient& api() { return *api_; }
  TelemetryReporter& telemetry() { return *telemetry_; }

 private:
  QString apiBaseUrl_;
  std::unique_ptr<TelemetryReporter> telemetry_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<ApiClient> api_;
  bool telemetryAttached_ = false;
};

}  // namespace tavrix::client
