/*
 * Maps an order to the card texts shared by the order list and the detail page, with its status
 * code sorted into a colour kind.
 */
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
    // Codes other than 1, 2 and 3, including 0 and negative codes, map to "other".
    default:
      return QStringLiteral("other");
  }
}

OrderSummary orderCard(const Order& order) {
  OrderSummary card;
  card.orderId = order.order_id;
  card.title = order.product_name.isEmpty() ? QStringLiteral("套餐订单") : order.product_name;
  card.statusWord = order.statusWord();
  card.statusKind = orderStatusKind(order.status);
  card.orderNo = order.order_no;
  card.amount = order.amountText();
  card.createdAt = order.created_at;
  return card;
}

}  // namespace tavrix::client
