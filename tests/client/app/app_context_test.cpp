// The composition root against the simulator: one context, its parts wired
// to each other.
#include "app/app_context.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/account_records.h"
#include "testkit.h"

using namespace tavrix::client;

namespace {

TEST(AppContextTest, PartsShareTheTokenStoreAndTheSession) {
  QTemporaryDir dir;
  AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
  testkit::Sim& sim = testkit::Sim::get();
  sim.reset();
  auto store = std::make_shared<MemorySecretStore>();
  AppContext::Options options;
  options.apiBaseUrl = sim.baseUrl() + QStringLiteral("/");
  options.appSupportDir = dir.path() + QStringLiteral("/app");
  options.secretStore = store;
  options.telemetryEndpoint = QUrl(sim.baseUrl() + QStringLiteral("/logstores/flutter4plat/track"));
  AppContext context(std::move(options));
  EXPECT_EQ(context.apiBaseUrl(), sim.baseUrl());

  // A guest sign-in saved through the preferences is what the API client sends.
  const QString uuid = testkit::run(context.preferences().deviceUuid());
  const UserProfile guest =
      unwrap(testkit::run(context.api().postForm(QStringLiteral("/api/user/guest/login"),
                                                 {{QStringLiteral("device_uuid"), uuid}})),
             UserProfile::fromJson);
  testkit::run(context.preferences().saveToken(guest.access_token));
  EXPECT_EQ(store->values.value(QStringLiteral("access_token")), guest.access_token);
  EXPECT_NO_THROW(
      unwrap(testkit::run(context.api().postForm(QStringLiteral("/api/user/profile/query"))),
             UserProfile::fromJson));

  // A rejected session clears the token store and fires the signal.
  int expired = 0;
  QObject::connect(&context.preferences(), &Preferences::sessionExpired, [&expired] { ++expired; });
  sim.post("/_sim/session/revoke");
  EXPECT_THROW(
      unwrap(testkit::run(context.api().postForm(QStringLiteral("/api/user/profile/query"))),
             UserProfile::fromJson),
      ApiException);
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return expired == 1; }));
  EXPECT_FALSE(store->values.contains(QStringLiteral("access_token")));

  // Log lines reach the log service through the context's reporter.
  AppLogger::info(QStringLiteral("context attached"));
  EXPECT_TRUE(tavrix::test::PumpUntil(
      [&] { return sim.telemetry().dump().find("context attached") != std::string::npos; }));
}

}  // namespace
