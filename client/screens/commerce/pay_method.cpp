/*
 * Derives a payment row's display text and icon from its pay channel, and tracks whether the row
 * is selected.
 */
#include "commerce/pay_method.h"

namespace tavrix::client {

QString PayMethod::label() const {
  return channel_.label.isEmpty() ? channel_.pay_type : channel_.label;
}

QString PayMethod::icon() const {
  const bool wechat =
      channel_.pay_type == QLatin1String("wxpay") || channel_.pay_type == QLatin1String("wechat");
  return wechat ? QStringLiteral("assets/android/mipmap-xxhdpi/ic_wechat.png")
                : QStringLiteral("assets/android/mipmap-xxhdpi/ic_alipay.png");
}

void PayMethod::setSelected(bool selected) {
  // Setting the same value emits nothing, so selectMethod's loop notifies only the rows that
  // actually change.
  if (selected_ == selected) return;
  selected_ = selected;
  Q_EMIT changed();
}

}  // namespace tavrix::client
