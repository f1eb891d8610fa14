/*
 * Builds form bodies for the account endpoints, posts them with ApiClient::postForm and turns each
 * JSON envelope into a result through unwrap or unwrapEmpty. Every sign-in, whether password,
 * code, registration or guest, goes through signIn, which unwraps a UserProfile and only then
 * stores its token and user id in Preferences via keepCredentials. Calls whose answer has no
 * payload go through postChecked instead. The device uuid and install-attribution parameters are
 * read from Preferences and awaited before the form is posted. serverLogout ends the local session
 * whatever the server answers, and only afterwards rethrows a failed request.
 */
#include "account/account_service.h"

#include <QRegularExpression>
#include <exception>

#include "core/api_client.h"
#include "core/preferences.h"

namespace tavrix::client {
namespace {

// QMap::value gives an empty QString for a missing name, so an absent parameter becomes an empty
// JSON string, not an undefined value.
QJsonValue param(const QMap<QString, QString>& params, const char* name) {
  return params.value(QString::fromLatin1(name));
}

// Fields are appended in call order, so each form is sent in the order its add calls appear.
void add(Fields& fields, const char* name, const QJsonValue& value) {
  fields.emplace_back(QString::fromLatin1(name), value);
}

// The code id of a code request's payload, or the server's reason as an
// ApiException.
QString codeIdFrom(const QJsonValue& payload) {
  // An absent payload is let through and ends up in the failure path below; any other payload that
  // is not an object throws PayloadTypeError naming its JSON type.
  if (!isAbsent(payload) && !payload.isObject()) {
    throw PayloadTypeError("verification code payload is " + jsonTypeName(payload).toStdString());
  }
  const QJsonValue result = member(payload, QStringLiteral("result"));
  // The request counts as accepted when "result" is boolean true or its textForm is "1".
  const bool accepted = (result.isBool() && result.toBool()) || textForm(result) == "1";
  const QString codeId = readText(member(payload, QStringLiteral("code_uuid"))).trimmed();
  // Both acceptance and a non-blank code id are required; an accepted answer with an empty
  // code_uuid still throws.
  if (accepted && !codeId.isEmpty()) return codeId;
  const QString message = readText(member(payload, QStringLiteral("message"))).trimmed();
  // The server's trimmed message becomes the ApiException text with code -1; a blank message is
  // replaced by a fixed fallback text.
  throw ApiException(-1,
                     message.isEmpty() ? QStringLiteral("验证码发送失败，请稍后重试") : message);
}

}  // namespace

bool isMobileAccount(const QString& account) {
  // Compiled once per process; "+8613800000000" matches, while "138-0000-0000" and "+86 138" fail
  // because of the dash and the space.
  static const QRegularExpression pattern(QStringLiteral("^\\+?\\d{6,15}$"));
  return pattern.match(account.trimmed()).hasMatch();
}

bool isEmailAddress(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return pattern.match(text.trimmed()).hasMatch();
}

std::optional<QString> countryCodeFor(const QString& account) {
  if (isMobileAccount(account)) return QString::fromLatin1(kMobileCountryCode);
  return std::nullopt;
}

QCoro::Task<UserProfile> AccountService::login(QString account, QString password) {
  Fields fields;
  add(fields, "account", account);
  add(fields, "password", password);
  // Only accounts that pass isMobileAccount get a country_code field; e-mail accounts are sent
  // without one.
  if (const auto country = countryCodeFor(account)) add(fields, "country_code", *country);
  add(fields, "os", QStringLiteral("pc"));
  const QString device = co_await preferences_.deviceUuid();
  add(fields, "device_uuid", device);
  const QString path = QStringLiteral("/api/user/login");
  co_return co_await signIn(path, std::move(fields));
}

QCoro::Task<UserProfile> AccountService::loginWithCode(QString account, QString codeId,
                                                       QString code,
                                                       std::optional<QString> countryCode) {
  Fields fields;
  add(fields, "account", account);
  add(fields, "code_uuid", codeId);
  add(fields, "verify_code", code);
  // Unlike login, the country code here comes from the caller rather than from countryCodeFor.
  if (countryCode) add(fields, "country_code", *countryCode);
  add(fields, "os", QStringLiteral("pc"));
  const QString device = co_await preferences_.deviceUuid();
  add(fields, "device_uuid", device);
  const QString path = QStringLiteral("/api/user/login");
  co_return co_await signIn(path, std::move(fields));
}

QCoro::Task<UserProfile> AccountService::registerAccount(QString email, QString password,
                                                         QString inviteCode) {
  Fields fields;
  add(fields, "account", email);
  add(fields, "password", password);
  const QString device = co_await preferences_.deviceUuid();
  add(fields, "device_uuid", device);
  add(fields, "os", QStringLiteral("pc"));
  // The invite code is trimmed first, so an invite of only spaces is left out of the form.
  const QString invite = inviteCode.trimmed();
  if (!invite.isEmpty()) add(fields, "invite_code", invite);
  const QString path = QStringLiteral("/api/user/register");
  co_return co_await signIn(path, std::move(fields));
}

QCoro::Task<Fields> AccountService::guestLoginFields() {
  const QMap<QString, QString> p = co_await preferences_.attributionParams();
  const QString device = co_await preferences_.deviceUuid();
  const QString storedChannel = co_await preferences_.channelCode();
  // The candidates are passed to firstNonEmpty in this order: the attribution "channel", then
  // "channelCode", then the stored channel code.
  const QString channel =
      firstNonEmpty({param(p, "channel"), param(p, "channelCode"), QJsonValue(storedChannel)});
  Fields fields;
  add(fields, "device_uuid", device);
  add(fields, "os", QStringLiteral("pc"));
  // Missing attribution parameters are sent as empty strings, not omitted, so the guest form
  // always has the same field names.
  add(fields, "shareCode", param(p, "shareCode").toString());
  add(fields, "channel", channel);
  add(fields, "link", param(p, "link").toString());
  add(fields, "from", firstNonEmpty({param(p, "from"), param(p, "channel-url")}));
  add(fields, "bd_vid", param(p, "bd_vid").toString());
  add(fields, "channel_code", firstNonEmpty({param(p, "channel_code"), QJsonValue(channel)}));
  add(fields, "channel-url", param(p, "channel-url").toString());
  add(fields, "api-version", QStringLiteral("1.0.0"));
  co_return fields;
}

QCoro::Task<UserProfile> AccountService::guestLogin() {
  Fields fields = co_await guestLoginFields();
  const QString path = QStringLiteral("/api/user/guest/login");
  co_return co_await signIn(path, std::move(fields));
}

QCoro::Task<QString> AccountService::sendVerificationCode(QString account, QString action,
                                                          std::optional<QString> countryCode) {
  Fields fields;
  add(fields, "account", account);
  add(fields, "action", action);
  if (countryCode) add(fields, "country_code", *countryCode);
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/user/code"), std::move(fields));
  // codeIdFrom either gives the code id or throws, so a caller never receives an empty id.
  co_return unwrap(result, codeIdFrom);
}

QCoro::Task<UserProfile> AccountService::queryProfile() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/user/profile/query"));
  co_return unwrap(result, UserProfile::fromJson);
}

QCoro::Task<> AccountService::changePassword(QString newPassword) {
  Fields fields;
  add(fields, "new_password", newPassword);
  const QString path = QStringLiteral("/api/reset/pass");
  co_await postChecked(path, std::move(fields));
}

QCoro::Task<> AccountService::bindEmail(QString email, QString codeId, QString code) {
  Fields fields;
  add(fields, "email", email);
  add(fields, "code_uuid", codeId);
  add(fields, "verify_code", code);
  const QString path = QStringLiteral("/api/user/profile/bind_email");
  co_await postChecked(path, std::move(fields));
}

QCoro::Task<> AccountService::bindMobile(QString mobile, QString codeId, QString code) {
  Fields fields;
  add(fields, "mobile", mobile);
  add(fields, "code_uuid", codeId);
  add(fields, "verify_code", code);
  // The fixed kMobileCountryCode is always sent, whatever the number's form.
  add(fields, "country_code", QString::fromLatin1(kMobileCountryCode));
  const QString path = QStringLiteral("/api/user/profile/bind_mobile");
  co_await postChecked(path, std::move(fields));
}

QCoro::Task<> AccountService::changeUsername(QString name) {
  Fields fields;
  // Only the username is trimmed; the other profile and binding calls send their values as given.
  add(fields, "username", name.trimmed());
  const QString path = QStringLiteral("/api/user/profile/update");
  co_await postChecked(path, std::move(fields));
}

QCoro::Task<QList<DeviceRecord>> AccountService::listDevices() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/cms/devices"));
  co_return unwrap(result, DeviceRecord::listFromJson);
}

QCoro::Task<> AccountService::unbindDevice(QString uuid) {
  Fields fields;
  add(fields, "uuid", uuid);
  const QString path = QStringLiteral("/api/product/del_device");
  co_await postChecked(path, std::move(fields));
}

QCoro::Task<> AccountService::deactivateAccount() {
  const QString path = QStringLiteral("/api/user/profile/deactivate");
  Fields none;
  co_await postChecked(path, std::move(none));
}

QCoro::Task<> AccountService::serverLogout() {
  // The failure is stored instead of handled in the catch block because co_await is not allowed
  // inside a handler, and clearSession must be awaited.
  std::exception_ptr failure;
  try {
    // The envelope is not looked at: the local session ends either way.
    co_await api_.postForm(QStringLiteral("/api/user/login/logout"));
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs after success and after failure alike, so the local token and user id are cleared before
  // any error reaches the caller.
  co_await preferences_.clearSession();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<UserProfile> AccountService::signIn(QString path, Fields fields) {
  const QJsonObject result = co_await api_.postForm(path, std::move(fields));
  // unwrap runs before keepCredentials, so an envelope the server rejected throws and nothing is
  // stored.
  UserProfile profile = unwrap(result, UserProfile::fromJson);
  co_await keepCredentials(profile);
  co_return profile;
}

QCoro::Task<> AccountService::postChecked(QString path, Fields fields) {
  const QJsonObject result = co_await api_.postForm(path, std::move(fields));
  unwrapEmpty(result);
}

QCoro::Task<> AccountService::keepCredentials(const UserProfile& profile) {
  // An empty token or a missing id is skipped rather than saved, and any value stored earlier for
  // that field is left as it is.
  if (!profile.access_token.isEmpty()) co_await preferences_.saveToken(profile.access_token);
  if (profile.id) co_await preferences_.saveUserId(QString::number(*profile.id));
}

}  // namespace tavrix::client
