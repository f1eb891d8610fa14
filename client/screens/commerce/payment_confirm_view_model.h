// The payment confirmation: the plan being bought, the payment methods
// (loaded once when the page opens, the first chosen), the order total and
// "立即支付" with its checks.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <optional>

#include "screens/commerce/pay_method.h"
#include "screens/components/session_types.h"

namespace tavrix::client {

class PaymentConfirmViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString planTitle READ planTitle NOTIFY planChanged FINAL)
  // "月卡  30天 - ￥24".
  Q_PROPERTY(QString planLine READ planLine NOTIFY planChanged FINAL)
  Q_PROPERTY(QString totalText READ totalText NOTIFY planChanged FINAL)
  Q_PROPERTY(
      QQmlListProperty<tavrix::client::PayMethod> methods READ methods NOTIFY methodsChanged FINAL)
  Q_PROPERTY(bool loadingMethods READ loadingMethods NOTIFY methodsChanged FINAL)
  Q_PROPERTY(bool noMethods READ noMethods NOTIFY methodsChanged FINAL)
  // The discount code box takes text; nothing redeems it.
  Q_PROPERTY(QString discountCode MEMBER discountCode_ NOTIFY discountCodeChanged FINAL)
  Q_PROPERTY(QString payLabel READ payLabel NOTIFY stateChanged FINAL)
  Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY stateChanged FINAL)

 public:
  // Takes the session's chosen plan as the plan to buy and starts loading
  // the payment methods.
  explicit PaymentConfirmViewModel(SessionController& session, QObject* parent = nullptr);

  SessionController* session() const { return session_; }
  // The plan to buy, in place of the session's choice.
  void setPlan(std::optional<Product> plan);

  QString planTitle() const { return plan_ ? plan_->title : QString(); }
  QString planLine() const;
  QString totalText() const;
  QQmlListProperty<PayMethod> methods();
  const QList<PayMethod*>& methodList() const { return methods_; }
  bool loadingMethods() const { return loading_; }
  bool noMethods() const { return !loading_ && methods_.isEmpty(); }
  QString payLabel() const;
  bool payEnabled() const;
  PayMethod* selectedMethod() const;

  QCoro::Task<> loadMethods();
  Q_INVOKABLE void selectMethod(tavrix::client::PayMethod* method);
  Q_INVOKABLE void payTapped();
  // "关闭VPN" in the disconnect prompt: the tunnel goes down, then the
  // payment starts.
  Q_INVOKABLE void disconnectConfirmed();
  QCoro::Task<> disconnectThenPay();
  QCoro::Task<> pay();

 Q_SIGNALS:
  void planChanged();
  void methodsChanged();
  void discountCodeChanged();
  void stateChanged();
  void toast(const QString& text);
  void disconnectFirstRequested();

 private:
  QPointer<SessionController> session_;
  std::optional<Product> plan_;
  QList<PayMethod*> methods_;
  bool loading_ = false;
  QString discountCode_;
};

}  // namespace tavrix::client
