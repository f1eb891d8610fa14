#include "app/app_context.h"

namespace tavrix::client {

AppContext::AppContext() : AppContext(Options{}) {}

AppContext::AppContext(Options options)
    : apiBaseUrl_(options.apiBaseUrl.isEmpty() ? ApiLineResolver::resolveNow()
                                               : options.apiBaseUrl) {
  if (apiBaseUrl_.endsWith(QLatin1Char('/'))) apiBaseUrl_.chop(1);
  telemetry_ = std::make_unique<TelemetryReporter>(options.telemetryEndpoint);
  if (options.attachTelemetry) {
    AppLogger::attachTelemetry(telemetry_.get());
    telemetryAttached_ = true;
  }
  preferences_ = std::make_unique<Preferences>(Preferences::Options{
      options.appSupportDir, std::move(options.secretStore), std::chrono::seconds(2)});
  ApiClient::Options api = ApiClient::optionsFor(preferences_.get(), apiBaseUrl_);
  if (options.apiToken) {
    api.readToken = [token = *options.apiToken]() -> QCoro::Task<std::optional<QString>> {
      co_return std::optional<QString>(token);
    };
    api.readUserId = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  }
  api_ = std::make_unique<ApiClient>(std::move(api));
}

AppContext::~AppContext() {
  // The API client goes first: its requests in flight fail before the
  // preferences they read from are gone.
  api_.reset();
  preferences_.reset();
  if (telemetryAttached_) AppLogger::detachTelemetry(telemetry_.get());
}

}  // namespace tavrix::client
