// The texts and colours of an order card, shared by the list and the detail.
#pragma once

#include <QString>
#include <QVariantMap>

#include "core/order_records.h"

namespace tavrix::client {

// The colour of an order's status word.
QString orderStatusColor(int status);
// title (product name or "套餐订单"), statusWord, statusColor, orderNo, amount,
// createdAt, orderId.
QVariantMap orderCard(const Order& order);

}  // namespace tavrix::client
