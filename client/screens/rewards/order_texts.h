// The texts and status kind of an order card, shared by the list and the detail.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "core/order_records.h"

namespace tavrix::client {

// What an order's card shows: a row of the order list, and the detail's card.
struct OrderSummary {
  Q_GADGET
  QML_VALUE_TYPE(orderSummary)
  Q_PROPERTY(QString orderId MEMBER orderId FINAL)
  // The product name, or "套餐订单".
  Q_PROPERTY(QString title MEMBER title FINAL)
  Q_PROPERTY(QString statusWord MEMBER statusWord FINAL)
  // orderStatusKind() of the status.
  Q_PROPERTY(QString statusKind MEMBER statusKind FINAL)
  Q_PROPERTY(QString orderNo MEMBER orderNo FINAL)
  Q_PROPERTY(QString amount MEMBER amount FINAL)
  Q_PROPERTY(QString createdAt MEMBER createdAt FINAL)

 public:
  QString orderId;
  QString title;
  QString statusWord;
  QString statusKind;
  QString orderNo;
  QString amount;
  QString createdAt;

  bool operator==(const OrderSummary&) const = default;
};

// What an order's status word says, for its colour (Theme.orderStatusColor):
// "pending", "paid", "refunded" or "other".
QString orderStatusKind(int status);
OrderSummary orderCard(const Order& order);

}  // namespace tavrix::client
