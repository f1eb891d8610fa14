// The plans on sale, read leniently, and the price texts the screens show.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace tavrix::client {

struct Product {
  qint64 id = 0;
  QString title;
  QString period;  // weekly, monthly, quarterly, halfyear, yearly
  double list_price = 0;
  double discounted_price = 0;
  qint64 days = 0;

  static Product fromJson(const QJsonValue& element);
  // Only a JSON array is accepted; anything else gives no products.
  static QList<Product> listFromJson(const QJsonValue& payload);

  QString periodLabel() const;
  qint64 durationDays() const;
  double effectivePrice() const;
  QString dailyPriceText() const;
  QString discountText() const;
  static QString priceText(const std::optional<Product>& product);
  static int deviceAllowance(const std::optional<Product>& product);
  static QString deviceAllowanceText(const std::optional<Product>& product);
};

std::optional<Product> defaultProduct(const QList<Product>& products);
// Two decimals, dropping "00" or a final "0": 19.90 → 19.9, 20.00 → 20.
QString formatPrice(double value);

}  // namespace tavrix::client
