/*
 * Reads subscription products and derives their labels, durations, prices, discounts and device
 * allowances for display. Several derivations look for period words in the title when the explicit
 * fields are missing, so the order of the checks decides the result. formatPrice is the shared
 * number formatter, also used for order amounts.
 */
#include "core/plan_records.h"

#include <cmath>

#include "core/record_read.h"

namespace tavrix::client {

Product Product::fromJson(const QJsonValue& e) {
  Product p;
  p.id = readInt(memberOf(e, "id"));
  p.title = readText(firstPresent(e, {QStringLiteral("title"), QStringLiteral("name")}));
  p.period = readText(memberOf(e, "period"));
  // "price" is read only when "list_price" is absent or null.
  p.list_price = readReal(firstPresent(e, {QStringLiteral("list_price"), QStringLiteral("price")}));
  p.discounted_price = readReal(
      firstPresent(e, {QStringLiteral("discounted_price"), QStringLiteral("discount_price")}));
  p.days = readInt(firstPresent(e, {QStringLiteral("day"), QStringLiteral("days"),
                                    QStringLiteral("duration_days"), QStringLiteral("duration")}));
  return p;
}

QList<Product> Product::listFromJson(const QJsonValue& payload) {
  return parseRecords<Product>(arrayElements(payload));
}

QString Product::periodLabel() const {
  if (period == QLatin1String("weekly")) return QStringLiteral("周卡");
  if (period == QLatin1String("monthly")) return QStringLiteral("月卡");
  if (period == QLatin1String("quarterly")) return QStringLiteral("季卡");
  if (period == QLatin1String("yearly")) return QStringLiteral("年卡");
  if (period == QLatin1String("halfyear")) return QStringLiteral("半年卡");
  return title;
}

qint64 Product::durationDays() const {
  if (days > 0) return days;
  // Checks run in order with the first match winning, and "半年" is tested before "年", so a title
  // "半年卡" with no period gives 180 rather than 365.
  auto is = [this](const char* p, const QString& word) {
    return period == QLatin1String(p) || title.contains(word);
  };
  if (is("weekly", QStringLiteral("周"))) return 7;
  if (is("monthly", QStringLiteral("月"))) return 30;
  if (is("quarterly", QStringLiteral("季"))) return 90;
  if (is("halfyear", QStringLiteral("半年"))) return 180;
  if (is("yearly", QStringLiteral("年"))) return 365;
  return 0;
}

double Product::effectivePrice() const {
  // A non-positive discounted price falls back to the list price.
  return discounted_price > 0 ? discounted_price : list_price;
}

QString Product::priceText(const std::optional<Product>& product) {
  if (!product) return QStringLiteral("--");
  const double price = product->effectivePrice();
  return price > 0 ? QStringLiteral("￥") + formatPrice(price) : QStringLiteral("--");
}

QString Product::dailyPriceText() const {
  const qint64 d = durationDays();
  const double price = effectivePrice();
  if (d <= 0 || price <= 0) return {};
  // For example, 68 over 90 days gives 0.7555…, shown as "0.76".
  return QStringLiteral("每天仅需 ￥") + formatPrice(price / static_cast<double>(d));
}

QString Product::discountText() const {
  if (list_price <= 0 || discounted_price <= 0 || discounted_price >= list_price) return {};
  // Ten times the price ratio, rounded: list 30 and discounted 24 give 8, "8折"; 29.9 over 30
  // rounds to 10 and gives empty.
  const double n = std::round(discounted_price / list_price * 10.0);
  if (n >= 10) return {};
  return QString::number(static_cast<qint64>(n)) + QStringLiteral("折");
}

int Product::deviceAllowance(const std::optional<Product>& product) {
  if (!product) return 2;
  const QString& t = product->title;
  // Title words are checked in this order, so "半年卡" contains "年" and gives 5; a title with none of
  // them gives 1.
  if (t.contains(QStringLiteral("周"))) return 1;
  if (t.contains(QStringLiteral("月"))) return 2;
  if (t.contains(QStringLiteral("季"))) return 3;
  if (t.contains(QStringLiteral("年"))) return 5;
  return 1;
}

QString Product::deviceAllowanceText(const std::optional<Product>& product) {
  return QString::number(deviceAllowance(product)) + QStringLiteral(" 台设备");
}

std::optional<Product> defaultProduct(const QList<Product>& products) {
  if (products.isEmpty()) return std::nullopt;
  // Labels are tried in this order, each across all products, so a "周卡" anywhere in the list beats
  // an earlier "月卡"; with no match the first product is returned.
  for (const QString& label : {QStringLiteral("周卡"), QStringLiteral("月卡"),
                               QStringLiteral("季卡"), QStringLiteral("年卡")}) {
    for (const Product& p : products) {
      if (p.title == label || p.periodLabel() == label) return p;
    }
  }
  return products.first();
}

QString formatPrice(double value) {
  const QString two = QString::number(value, 'f', 2);
  // Trailing zeros are dropped: 30 gives "30", 19.90 gives "19.9" and 19.95 stays "19.95".
  if (two.endsWith(QLatin1String("00"))) return QString::number(value, 'f', 0);
  if (two.endsWith(QLatin1Char('0'))) return QString::number(value, 'f', 1);
  return two;
}

}  // namespace tavrix::client
