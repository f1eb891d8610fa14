// The texts and status kind of an order card, shared by the list and the detail.
#pragma once

#include <QString>
#include <QVariantMap>

#include "core/order_records.h"

namespace tavrix::client {

// What an order's status word says, for its colour (Theme.orderStatusColor):
// "pending", "paid", "refunded" or "other".
QString orderStatusKind(int status);
// title (product name or "套餐订单"), statusWord, statusKind, orderNo, amount,
// createdAt, orderId.
QVariantMap orderCard(const Order& order);

}  // namespace tavrix::client
