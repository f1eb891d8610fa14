/*
 * Reads orders, payment answers and payment channels from vendor payloads and maps their codes to
 * the words the order screens show. orderStatusNumber folds numeric and textual statuses into the
 * 0..4 codes that statusWord maps to words. PayChannel::listFromJson prefers the "channels" form
 * and falls back to "pay_options" only when that yields nothing.
 */
#include "core/order_records.h"

#include "core/plan_records.h"
#include "core/record_read.h"

namespace tavrix::client {

int orderStatusNumber(const QJsonValue& v) {
  const qint64 n = readInt(v, 0);
  // Positive numbers pass through capped at 2^30, so 7 stays 7 and statusWord shows it as unknown;
  // numeric text such as "2" is already parsed by readInt.
  if (n > 0) return static_cast<int>(std::min<qint64>(n, 1 << 30));
  // Zero, negatives and non-numeric values fall back to status words, trimmed and lower-cased: "
  // Paid" gives 2.
  const QString t = readPlainText(v).trimmed().toLower();
  if (t == QLatin1String("pending") || t == QLatin1String("unpaid") ||
      t == QLatin1String("created"))
    return 1;
  if (t == QLatin1String("paid") || t == QLatin1String("success") ||
      t == QLatin1String("completed"))
    return 2;
  if (t == QLatin1String("refunded") || t == QLatin1String("refund")) return 3;
  if (t == QLatin1String("cancelled") || t == QLatin1String("canceled") ||
      t == QLatin1String("failed") || t == QLatin1String("closed"))
    return 4;
  return 0;
}

QString payTypeWord(const QString& payType) {
  if (payType == QLatin1String("alipay")) return QStringLiteral("支付宝");
  if (payType == QLatin1String("wxpay") || payType == QLatin1String("wechat"))
    return QStringLiteral("微信");
  // Matching is exact and case-sensitive; an empty type gives "--" and an unknown type is shown as
  // is.
  return payType.isEmpty() ? QStringLiteral("--") : payType;
}

Order Order::fromJson(const QJsonValue& p) {
  Order o;
  if (!p.isObject()) return o;
  const QString orderId = readPlainText(memberOf(p, "order_id"));
  // "id" is used only when "order_id" gives empty text.
  o.order_id = !orderId.isEmpty() ? orderId : readPlainText(memberOf(p, "id"));
  o.order_no = firstNonEmpty({memberOf(p, "order_no"), memberOf(p, "order_id"), memberOf(p, "id")});
  const QJsonValue info = memberOf(p, "product_info");
  o.product_name =
      firstNonEmpty({memberOf(p, "product_name"), memberOf(p, "title"), memberOf(info, "title")});
  const double amount = readReal(memberOf(p, "amount"));
  // A non-positive amount falls back to product_info.discounted_price: amount "0" with a
  // discounted price of 19.9 gives 19.9.
  o.amount =
      amount > 0 ? amount : (info.isObject() ? readReal(memberOf(info, "discounted_price")) : 0.0);
  o.status =
      orderStatusNumber(firstPresent(p, {QStringLiteral("status"), QStringLiteral("pay_status")}));
  o.created_at = firstNonEmpty({memberOf(p, "created_at"), memberOf(p, "create_time")});
  o.pay_type = readPlainText(memberOf(p, "pay_type"));
  o.paid_at = readPlainText(memberOf(p, "paid_at"));
  return o;
}

QList<Order> Order::listFromJson(const QJsonValue& payload) {
  return parseRecords<Order>(listPayload(payload));
}

QString Order::statusWord() const {
  switch (status) {
    case 1:
      return QStringLiteral("待支付");
    case 2:
      return QStringLiteral("已支付");
    case 3:
      return QStringLiteral("已退款");
    case 4:
      return QStringLiteral("已取消");
    default:
      return QStringLiteral("未知状态");
  }
}

QString Order::amountText() const {
  // A non-positive amount shows as "￥0"; 30 shows as "￥30" and 19.9 as "￥19.9".
  return amount > 0 ? QStringLiteral("￥") + formatPrice(amount) : QStringLiteral("￥0");
}

QString Order::payTypeText() const { return payTypeWord(pay_type); }

OrderPayment OrderPayment::fromJson(const QJsonValue& p) {
  requireObject(p, "OrderPayment");
  // pay_url is read from the "pay_info" member.
  return OrderPayment{readText(memberOf(p, "order_id")), readText(memberOf(p, "pay_info"))};
}

OrderStatus OrderStatus::fromJson(const QJsonValue& p) {
  requireObject(p, "OrderStatus");
  return OrderStatus{readText(memberOf(p, "status"))};
}

QList<PayChannel> PayChannel::listFromJson(const QJsonValue& p) {
  requireObject(p, "PayChannel list");
  QList<PayChannel> out;
  const QJsonValue channels = memberOf(p, "channels");
  if (channels.isArray()) {
    for (const QJsonValue& e : channels.toArray()) {
      QString payType;
      const QJsonValue methods = memberOf(e, "supported_methods");
      if (methods.isArray()) {
        for (const QJsonValue& m : methods.toArray()) {
          // The first non-blank supported method, trimmed, becomes the channel's pay type.
          const QString t = readText(m).trimmed();
          if (!t.isEmpty()) {
            payType = t;
            break;
          }
        }
      }
      // Channels with no usable method are dropped.
      if (payType.isEmpty()) continue;
      PayChannel c;
      c.pay_type = payType;
      c.channel_id = readInt(memberOf(e, "id"));
      c.label = readText(memberOf(e, "name"));
      // A missing name falls back to the same words payTypeWord uses, or to the raw type.
      if (c.label.isEmpty()) {
        if (payType == QLatin1String("alipay"))
          c.label = QStringLiteral("支付宝");
        else if (payType == QLatin1String("wxpay") || payType == QLatin1String("wechat"))
          c.label = QStringLiteral("微信");
        else
          c.label = payType;
      }
      out.append(c);
    }
  }
  // pay_options is read only when channels produced no entry.
  if (!out.isEmpty()) return out;
  // These entries are taken without filtering, so empty types and labels are kept.
  for (const QJsonValue& e : arrayElements(memberOf(p, "pay_options"))) {
    PayChannel c;
    c.channel_id = readInt(memberOf(e, "channel_id"));
    c.pay_type = readText(memberOf(e, "pay_type"));
    c.label = readText(memberOf(e, "label"));
    out.append(c);
  }
  return out;
}

}  // namespace tavrix::client
