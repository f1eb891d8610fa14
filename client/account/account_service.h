// The account endpoints of the vendor API and the local credential
// bookkeeping that goes with them: a sign-in of any kind keeps the returned
// token and user id, a sign-out removes them.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "core/account_records.h"
#include "core/device_records.h"
#include "core/json_read.h"

namespace tavrix::client {

class ApiClient;
class Preferences;

// The country code sent with every mobile number.
inline constexpr char kMobileCountryCode[] = "86";

// A trimmed account that reads as a mobile number (6 to 15 digits, with an
// optional leading plus sign).
bool isMobileAccount(const QString& account);
// A trimmed text shaped like an e-mail address.
bool isEmailAddress(const QString& text);
// "86" for a mobile account, nothing otherwise.
std::optional<QString> countryCodeFor(const QString& account);

class AccountService {
 public:
  AccountService(ApiClient& api, Preferences& preferences) : api_(api), preferences_(preferences) {}

  // Password sign-in; the password is sent as typed.
  QCoro::Task<UserProfile> login(QString account, QString password);
  QCoro::Task<UserProfile> loginWithCode(QString account, QString codeId, QString code,
                                         std::optional<QString> countryCode);
  // A new e-mail account; the invite code is sent only when it is not blank.
  QCoro::Task<UserProfile> registerAccount(QString email, QString password, QString inviteCode);
  // A guest account bound to this device (the server returns the same one
  // for the same device), with the install-attribution parameters.
  QCoro::Task<UserProfile> guestLogin();
  // Asks for a code for `action` ("login", "bind_mobile", "bind_email");
  // gives the code id the later sign-in or binding names.
  QCoro::Task<QString> sendVerificationCode(QString account, QString action,
                                            std::optional<QString> countryCode);
  QCoro::Task<UserProfile> queryProfile();
  QCoro::Task<> changePassword(QString newPassword);
  QCoro::Task<> bindEmail(QString email, QString codeId, QString code);
  QCoro::Task<> bindMobile(QString mobile, QString codeId, QString code);
  QCoro::Task<> changeUsername(QString name);
  QCoro::Task<QList<DeviceRecord>> listDevices();
  QCoro::Task<> unbindDevice(QString uuid);
  QCoro::Task<> deactivateAccount();
  // Tells the server; the local token and user id go whatever it answers,
  // then a failed request is thrown.
  QCoro::Task<> serverLogout();

  // The form of a guest sign-in.
  QCoro::Task<Fields> guestLoginFields();

 private:
  // Sends a sign-in form and keeps the credentials of the profile it gives.
  QCoro::Task<UserProfile> signIn(QString path, Fields fields);
  // Posts a form whose answer carries no payload.
  QCoro::Task<> postChecked(QString path, Fields fields);
  // Keeps the token and user id of a signed-in profile.
  QCoro::Task<> keepCredentials(const UserProfile& profile);

  ApiClient& api_;
  Preferences& preferences_;
};

}  // namespace tavrix::client
