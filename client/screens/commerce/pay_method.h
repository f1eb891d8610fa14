// One payment method row of the payment confirmation.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "core/order_records.h"

namespace tavrix::client {

class PayMethod : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by PaymentConfirmViewModel")
  Q_PROPERTY(QString label READ label CONSTANT FINAL)
  Q_PROPERTY(QString icon READ icon CONSTANT FINAL)
  Q_PROPERTY(bool selected READ selected NOTIFY changed FINAL)

 public:
  PayMethod(PayChannel channel, QObject* parent) : QObject(parent), channel_(std::move(channel)) {}

  const PayChannel& channel() const { return channel_; }
  // The channel's label, or its pay type when it has none.
  QString label() const;
  // The asset name of its icon: WeChat Pay's for "wxpay" and "wechat", else Alipay's.
  QString icon() const;
  bool selected() const { return selected_; }
  void setSelected(bool selected);

 Q_SIGNALS:
  void changed();

 private:
  PayChannel channel_;
  bool selected_ = false;
};

}  // namespace tavrix::client
