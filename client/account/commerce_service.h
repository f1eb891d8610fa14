// The plan and order endpoints of the vendor API. The platform the plans
// were found for is the one later channel and order requests name.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include "core/order_records.h"
#include "core/plan_records.h"

namespace tavrix::client {

class ApiClient;

class CommerceService {
 public:
  explicit CommerceService(ApiClient& api) : api_(api) {}

  // The plans for "pc"; when there are none, those for "android" if that
  // platform has some.
  QCoro::Task<QList<Product>> listProducts();
  QCoro::Task<QList<PayChannel>> listPayChannels();
  // A new order on the server, with the address of its payment page.
  QCoro::Task<OrderPayment> createOrder(Product product, PayChannel channel);
  QCoro::Task<OrderStatus> queryOrderStatus(QString orderId);
  QCoro::Task<QList<Order>> listOrders();
  QCoro::Task<Order> getOrderDetail(QString orderId);

  // "pc" until only "android" was found to have plans.
  const QString& platform() const { return platform_; }

 private:
  QCoro::Task<QList<Product>> plansFor(QString platform);

  ApiClient& api_;
  QString platform_ = QStringLiteral("pc");
};

}  // namespace tavrix::client
