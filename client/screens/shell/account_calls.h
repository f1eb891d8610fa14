// The account and order requests the settings pages make, behind one
// interface so the pages do not care which service answers them.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include "core/device_records.h"
#include "core/order_records.h"

namespace tavrix::client {

class AccountService;
class CommerceService;

class AccountCalls {
 public:
  virtual ~AccountCalls() = default;
  // The code id the server issued for `account`; an empty country code is
  // not sent.
  virtual QCoro::Task<QString> sendVerificationCode(QString account, QString action,
                                                    QString countryCode) = 0;
  virtual QCoro::Task<> changePassword(QString newPassword) = 0;
  virtual QCoro::Task<> bindMobile(QString mobile, QString codeId, QString code) = 0;
  virtual QCoro::Task<> bindEmail(QString email, QString codeId, QString code) = 0;
  virtual QCoro::Task<> changeUsername(QString name) = 0;
  virtual QCoro::Task<QList<DeviceRecord>> listDevices() = 0;
  virtual QCoro::Task<> unbindDevice(QString uuid) = 0;
  virtual QCoro::Task<> deactivateAccount() = 0;
  virtual QCoro::Task<QList<Order>> listOrders() = 0;
  virtual QCoro::Task<Order> getOrderDetail(QString orderId) = 0;
};

// The calls served by the account and commerce services.
class ApiAccountCalls : public AccountCalls {
 public:
  ApiAccountCalls(AccountService& account, CommerceService& commerce)
      : account_(account), commerce_(commerce) {}
  QCoro::Task<QString> sendVerificationCode(QString account, QString action,
                                            QString countryCode) override;
  QCoro::Task<> changePassword(QString newPassword) override;
  QCoro::Task<> bindMobile(QString mobile, QString codeId, QString code) override;
  QCoro::Task<> bindEmail(QString email, QString codeId, QString code) override;
  QCoro::Task<> changeUsername(QString name) override;
  QCoro::Task<QList<DeviceRecord>> listDevices() override;
  QCoro::Task<> unbindDevice(QString uuid) override;
  QCoro::Task<> deactivateAccount() override;
  QCoro::Task<QList<Order>> listOrders() override;
  QCoro::Task<Order> getOrderDetail(QString orderId) override;

 private:
  AccountService& account_;
  CommerceService& commerce_;
};

}  // namespace tavrix::client
