// The account endpoints of the vendor API and the local credential
// bookkeeping that goes with them: a sign-in of any kind keeps the returned
// token and user id, a sign-out removes them.
#pragma once

#include <QCoro/QCoroTask>

#include "core/json_read.h"
#include "core/records.h"

namespace tavrix::client {

class ApiClient;
class Preferences;

class AccountService {
 public:
  AccountService(ApiClient& api, Preferences& preferences) : api_(api), preferences_(preferences) {}

  // A guest account bound to this device (the server returns the same one
  // for the same device), with the install-attribution parameters.
  QCoro::Task<UserProfile> guestLogin();
  QCoro::Task<UserProfile> queryProfile();
  // Tells the server; the local token and user id go whatever it answers,
  // then a failed request is thrown.
  QCoro::Task<> serverLogout();

  // The form of a guest sign-in.
  QCoro::Task<Fields> guestLoginFields();

 private:
  // Keeps the token and user id of a signed-in profile.
  QCoro::Task<> keepCredentials(const UserProfile& profile);

  ApiClient& api_;
  Preferences& preferences_;
};

}  // namespace tavrix::client
