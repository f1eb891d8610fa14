// The order list, and the detail of one order it opens.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include "core/order_records.h"
#include "screens/components/row_list_model.h"
#include "screens/rewards/order_texts.h"
#include "screens/shell/account_pages.h"

namespace tavrix::client {

// Holds the fetched orders and one card per order at the same positions. orderTapped uses a row
// index into orders_, and both lists are fixed after construction.
class OrdersViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings tab")
  Q_PROPERTY(bool empty READ empty CONSTANT FINAL)
  // One orderCard() per order, its properties the roles.
  Q_PROPERTY(tavrix::client::RowListModel* orders READ orders CONSTANT FINAL)

 public:
  OrdersViewModel(const AccountPages& pages, QList<Order> orders, QObject* parent = nullptr);

  // empty can be CONSTANT because orders_ is never reassigned after construction.
  bool empty() const { return orders_.isEmpty(); }
  RowListModel* orders() { return &cards_; }
  // The same rows the orders model serves, as a plain list.
  const QList<OrderSummary>& cards() const { return cards_.rows(); }

  // Loads the order's detail and opens it.
  Q_INVOKABLE void orderTapped(int index);

 private:
  QCoro::Task<> openDetail(QString orderId);

  AccountPages pages_;
  QList<Order> orders_;
  // Two cards count as the same row when their orderIds match.
  RowList<OrderSummary> cards_{
      [](const OrderSummary& a, const OrderSummary& b) { return a.orderId == b.orderId; }};
};

// Shows one fetched order. Every property is CONSTANT, since order_ is set once at construction
// and never reassigned.
class OrderDetailViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the order list")
  // orderCard() of the order.
  Q_PROPERTY(tavrix::client::OrderSummary card READ card CONSTANT FINAL)
  Q_PROPERTY(QString productName READ productName CONSTANT FINAL)
  Q_PROPERTY(QString payType READ payType CONSTANT FINAL)
  Q_PROPERTY(QString paidAt READ paidAt CONSTANT FINAL)

 public:
  OrderDetailViewModel(const AccountPages& pages, Order order, QObject* parent = nullptr);

  OrderSummary card() const;
  QString productName() const;
  QString payType() const { return order_.payTypeText(); }
  QString paidAt() const;

  // Copies the order number, not the order id, through the pages' copy action.
  Q_INVOKABLE void copyOrderNo();

 private:
  AccountPages pages_;
  Order order_;
};

}  // namespace tavrix::client
