/*
 * Calls the vendor API's plan and order endpoints through the shared ApiClient and turns each JSON
 * reply into records with unwrap and a record parser. Each method awaits one request, except
 * listProducts, which may await two. listProducts chooses the platform and keeps it in platform_.
 * listPayChannels and createOrder then send that platform as "plat", so they name "android" only
 * after a listProducts call has found plans for that platform alone.
 */
#include "account/commerce_service.h"

#include <QJsonObject>

#include "core/api_client.h"

namespace tavrix::client {

// Sends the platform as a form field, with isSandbox fixed to "false".
QCoro::Task<QList<Product>> CommerceService::plansFor(QString platform) {
  Fields fields;
  fields.emplace_back(QStringLiteral("platform"), platform);
  fields.emplace_back(QStringLiteral("isSandbox"), QStringLiteral("false"));
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/product/list"), std::move(fields));
  co_return unwrap(result, Product::listFromJson);
}

QCoro::Task<QList<Product>> CommerceService::listProducts() {
  // "pc" is always asked first, and "android" only when "pc" has no plans. For example, if "pc"
  // gives 0 plans and "android" gives 3, platform_ becomes "android" and the 3 are returned. If
  // both are empty, the empty "pc" list comes back and platform_ stays "pc".
  QList<Product> pc = co_await plansFor(QStringLiteral("pc"));
  if (pc.isEmpty()) {
    QList<Product> android = co_await plansFor(QStringLiteral("android"));
    if (!android.isEmpty()) {
      platform_ = QStringLiteral("android");
      co_return android;
    }
  }
  // Resets the platform to "pc" even when an earlier call had chosen "android".
  platform_ = QStringLiteral("pc");
  co_return pc;
}

QCoro::Task<QList<PayChannel>> CommerceService::listPayChannels() {
  // The channels are asked for the platform chosen by the latest listProducts, or "pc" before any
  // call.
  ApiClient::Query query{{QStringLiteral("plat"), platform_}};
  const QJsonObject result =
      co_await api_.getJson(QStringLiteral("/api/order/pay/channels"), std::move(query));
  co_return unwrap(result, PayChannel::listFromJson);
}

QCoro::Task<OrderPayment> CommerceService::createOrder(Product product, PayChannel channel) {
  // The product and channel are sent as JSON fields, with plat taken from platform_.
  const QJsonObject body{{QStringLiteral("product_id"), product.id},
                         {QStringLiteral("plat"), platform_},
                         {QStringLiteral("channel_id"), channel.channel_id},
                         {QStringLiteral("pay_type"), channel.pay_type}};
  const QJsonObject result = co_await api_.postJson(QStringLiteral("/api/order/android/pay"), body);
  co_return unwrap(result, OrderPayment::fromJson);
}

QCoro::Task<OrderStatus> CommerceService::queryOrderStatus(QString orderId) {
  Fields fields;
  fields.emplace_back(QStringLiteral("order_id"), orderId);
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/order/android/queryStatus"), std::move(fields));
  co_return unwrap(result, OrderStatus::fromJson);
}

QCoro::Task<QList<Order>> CommerceService::listOrders() {
  // The history request carries no fields.
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/order/my/history"));
  co_return unwrap(result, Order::listFromJson);
}

QCoro::Task<Order> CommerceService::getOrderDetail(QString orderId) {
  ApiClient::Query query{{QStringLiteral("order_id"), orderId}};
  const QJsonObject result =
      co_await api_.getJson(QStringLiteral("/api/order/my/detail"), std::move(query));
  co_return unwrap(result, Order::fromJson);
}

}  // namespace tavrix::client
