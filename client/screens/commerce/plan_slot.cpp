#include "commerce/plan_slot.h"

namespace tavrix::client {

void PlanSlot::update(const QList<Product>& plans, const std::optional<Product>& chosen) {
  plan_.reset();
  for (const Product& p : plans) {
    if (p.title == label_ || p.periodLabel() == label_) {
      plan_ = p;
      break;
    }
  }
  if (plan_) {
    selected_ = chosen && chosen->id == plan_->id;
  } else {
    // With nothing chosen at all, the empty first card stands selected.
    selected_ = !chosen && label_ == QStringLiteral("周卡");
  }
  Q_EMIT changed();
}

}  // namespace tavrix::client
