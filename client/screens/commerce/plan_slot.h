// One of the four plan cards of the purchase tab: its label and what the
// plan behind it (if any) shows.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "core/plan_records.h"

namespace tavrix::client {

class PlanSlot : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by PurchaseViewModel")
  Q_PROPERTY(QString label READ label CONSTANT FINAL)
  Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed FINAL)
  Q_PROPERTY(QString priceText READ priceText NOTIFY changed FINAL)
  Q_PROPERTY(QString dailyPriceText READ dailyPriceText NOTIFY changed FINAL)
  Q_PROPERTY(QString discountText READ discountText NOTIFY changed FINAL)
  Q_PROPERTY(QString devicesText READ devicesText NOTIFY changed FINAL)
  Q_PROPERTY(bool selected READ selected NOTIFY changed FINAL)

 public:
  PlanSlot(QString label, QObject* parent) : QObject(parent), label_(std::move(label)) {}

  const QString& label() const { return label_; }
  const std::optional<Product>& plan() const { return plan_; }
  bool hasPlan() const { return plan_.has_value(); }
  QString priceText() const { return Product::priceText(plan_); }
  QString dailyPriceText() const { return plan_ ? plan_->dailyPriceText() : QString(); }
  QString discountText() const { return plan_ ? plan_->discountText() : QString(); }
  QString devicesText() const { return Product::deviceAllowanceText(plan_); }
  bool selected() const { return selected_; }

  // The first plan titled like the slot or of its period.
  void update(const QList<Product>& plans, const std::optional<Product>& chosen);

 Q_SIGNALS:
  void changed();

 private:
  QString label_;
  std::optional<Product> plan_;
  bool selected_ = false;
};

}  // namespace tavrix::client
