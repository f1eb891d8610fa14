#include "account/account_service.h"

#include <exception>

#include "core/api_client.h"
#include "core/preferences.h"

namespace tavrix::client {
namespace {

QJsonValue param(const QMap<QString, QString>& params, const char* name) {
  return params.value(QString::fromLatin1(name));
}

}  // namespace

QCoro::Task<Fields> AccountService::guestLoginFields() {
  const QMap<QString, QString> p = co_await preferences_.attributionParams();
  const QString device = co_await preferences_.deviceUuid();
  const QString storedChannel = co_await preferences_.channelCode();
  const QString channel =
      firstNonEmpty({param(p, "channel"), param(p, "channelCode"), QJsonValue(storedChannel)});
  Fields fields;
  fields.emplace_back(QStringLiteral("device_uuid"), device);
  fields.emplace_back(QStringLiteral("os"), QStringLiteral("pc"));
  fields.emplace_back(QStringLiteral("shareCode"), param(p, "shareCode").toString());
  fields.emplace_back(QStringLiteral("channel"), channel);
  fields.emplace_back(QStringLiteral("link"), param(p, "link").toString());
  fields.emplace_back(QStringLiteral("from"),
                      firstNonEmpty({param(p, "from"), param(p, "channel-url")}));
  fields.emplace_back(QStringLiteral("bd_vid"), param(p, "bd_vid").toString());
  fields.emplace_back(QStringLiteral("channel_code"),
                      firstNonEmpty({param(p, "channel_code"), QJsonValue(channel)}));
  fields.emplace_back(QStringLiteral("channel-url"), param(p, "channel-url").toString());
  fields.emplace_back(QStringLiteral("api-version"), QStringLiteral("1.0.0"));
  co_return fields;
}

QCoro::Task<UserProfile> AccountService::guestLogin() {
  Fields fields = co_await guestLoginFields();
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/user/guest/login"), std::move(fields));
  UserProfile profile = unwrap(result, UserProfile::fromJson);
  co_await keepCredentials(profile);
  co_return profile;
}

QCoro::Task<UserProfile> AccountService::queryProfile() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/user/profile/query"));
  co_return unwrap(result, UserProfile::fromJson);
}

QCoro::Task<> AccountService::serverLogout() {
  std::exception_ptr failure;
  try {
    // The envelope is not looked at: the local session ends either way.
    co_await api_.postForm(QStringLiteral("/api/user/login/logout"));
  } catch (...) {
    failure = std::current_exception();
  }
  co_await preferences_.clearSession();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AccountService::keepCredentials(const UserProfile& profile) {
  if (!profile.access_token.isEmpty()) co_await preferences_.saveToken(profile.access_token);
  if (profile.id) co_await preferences_.saveUserId(QString::number(*profile.id));
}

}  // namespace tavrix::client
