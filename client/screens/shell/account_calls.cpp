/*
 * Adapts the AccountCalls interface to two services: account, device and verification requests go
 * to AccountService, and order requests go to CommerceService. Most methods are not coroutines and
 * return the service's task directly, moving their by-value arguments into the call.
 */
#include "screens/shell/account_calls.h"

#include "account/account_service.h"
#include "account/commerce_service.h"

namespace tavrix::client {

// This one is a coroutine because it must convert the country code before calling the service.
QCoro::Task<QString> ApiAccountCalls::sendVerificationCode(QString account, QString action,
                                                           QString countryCode) {
  std::optional<QString> country;
  // An empty code becomes an absent optional rather than an empty string, matching the rule that
  // an empty country code is not sent.
  if (!countryCode.isEmpty()) country = std::move(countryCode);
  co_return co_await account_.sendVerificationCode(std::move(account), std::move(action),
                                                   std::move(country));
}

QCoro::Task<> ApiAccountCalls::changePassword(QString newPassword) {
  // Returning the task unawaited adds no coroutine frame of its own.
  return account_.changePassword(std::move(newPassword));
}

QCoro::Task<> ApiAccountCalls::bindMobile(QString mobile, QString codeId, QString code) {
  return account_.bindMobile(std::move(mobile), std::move(codeId), std::move(code));
}

QCoro::Task<> ApiAccountCalls::bindEmail(QString email, QString codeId, QString code) {
  return account_.bindEmail(std::move(email), std::move(codeId), std::move(code));
}

QCoro::Task<> ApiAccountCalls::changeUsername(QString name) {
  return account_.changeUsername(std::move(name));
}

QCoro::Task<QList<DeviceRecord>> ApiAccountCalls::listDevices() { return account_.listDevices(); }

QCoro::Task<> ApiAccountCalls::unbindDevice(QString uuid) {
  return account_.unbindDevice(std::move(uuid));
}

QCoro::Task<> ApiAccountCalls::deactivateAccount() { return account_.deactivateAccount(); }

// Orders come from the commerce service, not the account service.
QCoro::Task<QList<Order>> ApiAccountCalls::listOrders() { return commerce_.listOrders(); }

QCoro::Task<Order> ApiAccountCalls::getOrderDetail(QString orderId) {
  return commerce_.getOrderDetail(std::move(orderId));
}

}  // namespace tavrix::client
