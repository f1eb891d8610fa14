#include "screens/rewards/order_texts.h"

namespace tavrix::client {

QString orderStatusColor(int status) {
  switch (status) {
    case 1:
      return QStringLiteral("#FF8A00");
    case 2:
      return QStringLiteral("#38B764");
    case 3:
      return QStringLiteral("#FB5151");
    default:
      return QStringLiteral("#9CA3AF");
  }
}

QVariantMap orderCard(const Order& order) {
  return {
      {QStringLiteral("orderId"), order.order_id},
      {QStringLiteral("title"),
       order.product_name.isEmpty() ? QStringLiteral("套餐订单") : order.product_name},
      {QStringLiteral("statusWord"), order.statusWord()},
      {QStringLiteral("statusColor"), orderStatusColor(order.status)},
      {QStringLiteral("orderNo"), order.order_no},
      {QStringLiteral("amount"), order.amountText()},
      {QStringLiteral("createdAt"), order.created_at},
  };
}

}  // namespace tavrix::client
