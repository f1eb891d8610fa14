#include "screens/rewards/order_texts.h"

namespace tavrix::client {

QString orderStatusKind(int status) {
  switch (status) {
    case 1:
      return QStringLiteral("pending");
    case 2:
      return QStringLiteral("paid");
    case 3:
      return QStringLiteral("refunded");
    default:
      return QStringLiteral("other");
  }
}

QVariantMap orderCard(const Order& order) {
  return {
      {QStringLiteral("orderId"), order.order_id},
      {QStringLiteral("title"),
       order.product_name.isEmpty() ? QStringLiteral("套餐订单") : order.product_name},
      {QStringLiteral("statusWord"), order.statusWord()},
      {QStringLiteral("statusKind"), orderStatusKind(order.status)},
      {QStringLiteral("orderNo"), order.order_no},
      {QStringLiteral("amount"), order.amountText()},
      {QStringLiteral("createdAt"), order.created_at},
  };
}

}  // namespace tavrix::client
