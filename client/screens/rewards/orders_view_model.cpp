/*
 * Builds the order list's cards once from the orders given at construction. On a tap it loads that
 * order's detail and pushes an OrderDetailViewModel. orders_ and the cards keep the same order, so
 * a row index picks its order directly.
 */
#include "screens/rewards/orders_view_model.h"

#include <QPointer>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "screens/rewards/order_texts.h"
#include "screens/shell/account_calls.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

OrdersViewModel::OrdersViewModel(const AccountPages& pages, QList<Order> orders, QObject* parent)
    : QObject(parent), pages_(pages), orders_(std::move(orders)) {
  cards_.setParent(this);
  QList<OrderSummary> cards;
  for (const Order& order : orders_) cards.append(orderCard(order));
  cards_.setRows(std::move(cards));
}

void OrdersViewModel::orderTapped(int index) {
  // An index outside the list, such as -1 or orders_.size(), does nothing.
  if (index < 0 || index >= orders_.size()) return;
  spawnDetached(openDetail(orders_.at(index).order_id));
}

QCoro::Task<> OrdersViewModel::openDetail(QString orderId) {
  QPointer self(this);
  try {
    Order order = co_await pages_.calls.getOrderDetail(orderId);
    // If the list is destroyed during the fetch, nothing opens, and a failure at that point is not
    // toasted.
    if (!self) co_return;
    pages_.navigator.open(Screen::OrderDetail, new OrderDetailViewModel(pages_, std::move(order)));
  } catch (...) {
    if (self)
      pages_.toast(QStringLiteral("获取订单详情失败：") + errorText(std::current_exception()));
  }
}

OrderDetailViewModel::OrderDetailViewModel(const AccountPages& pages, Order order, QObject* parent)
    : QObject(parent), pages_(pages), order_(std::move(order)) {}

OrderSummary OrderDetailViewModel::card() const { return orderCard(order_); }

QString OrderDetailViewModel::productName() const {
  // An empty product name shows "-", and paidAt below shows "--" when paid_at is empty.
  return order_.product_name.isEmpty() ? QStringLiteral("-") : order_.product_name;
}

QString OrderDetailViewModel::paidAt() const {
  return order_.paid_at.isEmpty() ? QStringLiteral("--") : order_.paid_at;
}

void OrderDetailViewModel::copyOrderNo() { pages_.copy(order_.order_no); }

}  // namespace tavrix::client
