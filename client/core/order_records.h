// Orders, their payment and status answers and the payment channels, read
// leniently, with the words the order screens show.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

namespace tavrix::client {

struct Order {
  QString order_id;
  QString order_no;
  QString product_name;
  double amount = 0;
  int status = 0;  // 1 pending, 2 paid, 3 refunded, 4 cancelled, 0 unknown
  QString created_at;
  QString pay_type;
  QString paid_at;

  static Order fromJson(const QJsonValue& payload);  // not an object: empty order
  static QList<Order> listFromJson(const QJsonValue& payload);

  QString statusWord() const;
  QString amountText() const;
  QString payTypeText() const;
};

int orderStatusNumber(const QJsonValue& value);
QString payTypeWord(const QString& payType);

struct OrderPayment {
  QString order_id;
  QString pay_url;
  static OrderPayment fromJson(const QJsonValue& payload);  // object required
};

struct OrderStatus {
  QString status;  // "1" paid, "2" refunded, "3" failed, else pending
  static OrderStatus fromJson(const QJsonValue& payload);  // object required
};

struct PayChannel {
  qint64 channel_id = 0;
  QString pay_type;
  QString label;
  static QList<PayChannel> listFromJson(const QJsonValue& payload);  // object required
};

}  // namespace tavrix::client
