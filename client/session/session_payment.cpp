// Buying a plan: the order, the payment page in the browser and the wait for
// the order's outcome, all reported through statusText; the start's own
// outcome is also returned or thrown to the caller.
#include <QPointer>

#include "account/account_service.h"
#include "account/commerce_service.h"
#include "account/payment_poller.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "host_link/url_launcher.h"
#include "session/session_controller.h"

namespace tavrix::client {
namespace {

const QString kNotSignedIn = QStringLiteral("请先注册或者登录账号");

// The payment address as a URL; an address that is not one is a failure of
// the order.
QUrl paymentUrl(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    throw std::runtime_error(("支付链接无效：" + text).toStdString());
  }
  return url;
}

// The session ended while the order was made: the caller, whose session is
// gone too, has nothing to show.
SessionActionError sessionGone() { return SessionActionError(QString()); }

}  // namespace

PaymentPoller& SessionController::paymentPoller() {
  if (!paymentPoller_) {
    paymentPoller_ = new PaymentPoller(commerce_, this);
    connect(paymentPoller_, &PaymentPoller::settled, this, &SessionController::onPaymentSettled);
    connect(paymentPoller_, &PaymentPoller::timedOut, this,
            [this] { setStatusText(QStringLiteral("支付状态查询超时")); });
  }
  return *paymentPoller_;
}

QCoro::Task<> SessionController::disconnectVpn() {
  if (vpn_) co_await vpn_->disconnect();
}

QCoro::Task<QString> SessionController::startPayment(PayChannel channel, Product product) {
  if (!profile_ || !profile_->isSignedIn()) {
    setStatusText(kNotSignedIn);
    throw SessionActionError(kNotSignedIn);
  }
  QPointer self(this);
  busy_ = true;
  setStatusText(QStringLiteral("正在创建订单"));
  QString outcome;
  bool opened = false;
  try {
    const OrderPayment order = co_await commerce_.createOrder(product, channel);
    if (!self) throw sessionGone();
    if (order.order_id.isEmpty()) {
      outcome = QStringLiteral("订单编号为空");
    } else if (order.pay_url.isEmpty()) {
      outcome = QStringLiteral("订单支付链接为空");
    } else {
      const QUrl url = paymentUrl(order.pay_url);
      if (urlLauncher_) opened = co_await launchWebUrl(*urlLauncher_, url);
      if (!self) throw sessionGone();
      if (opened) {
        AppLogger::info(QStringLiteral("payment page opened order=") + order.order_id);
        outcome = QStringLiteral("已打开支付页面，正在等待支付结果");
        paymentPoller().start(order.order_id);
      } else {
        AppLogger::warn(QStringLiteral("payment URL launch returned false uri=") +
                        loggableUrl(url));
        outcome = QStringLiteral("支付页面打不开，请稍后重试");
      }
    }
  } catch (...) {
    if (!self) throw sessionGone();
    const QString error = errorText(std::current_exception());
    AppLogger::warn(QStringLiteral("order creation failed error=") + error);
    outcome = QStringLiteral("创建订单失败：") + error;
  }
  busy_ = false;
  setStatusText(outcome);
  if (!opened) throw SessionActionError(outcome);
  co_return outcome;
}

void SessionController::onPaymentSettled(const QString& status) {
  if (status == QLatin1String("2")) {
    setStatusText(QStringLiteral("订单已退款"));
    return;
  }
  if (status == QLatin1String("3")) {
    setStatusText(QStringLiteral("支付失败"));
    return;
  }
  spawnDetached([](QPointer<SessionController> self) -> QCoro::Task<> {
    try {
      UserProfile refreshed = co_await self->account_.queryProfile();
      if (self) self->setProfile(std::move(refreshed));
    } catch (...) {
      // The payment went through; the plan shows once the profile loads again.
      if (self) {
        AppLogger::warn(QStringLiteral("profile reload after payment failed error=") +
                        errorText(std::current_exception()));
      }
    }
    if (self) self->setStatusText(QStringLiteral("支付成功"));
  }(QPointer(this)));
}

}  // namespace tavrix::client
