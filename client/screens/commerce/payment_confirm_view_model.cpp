/*
 * Backs the payment confirmation page. The constructor copies the session's chosen plan and starts
 * loading pay channels, wrapping each in a PayMethod child with the first one preselected.
 * payTapped needs a selected method, and when the tunnel is up it first asks for a disconnect.
 * Both paths end in the session's startPayment, and its returned text or error text is toasted.
 * The session's changed signal re-notifies the pay label and enabled state, which both depend on
 * the busy flag.
 */
#include "commerce/payment_confirm_view_model.h"

#include "account/commerce_service.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {

PaymentConfirmViewModel::PaymentConfirmViewModel(SessionController& session, QObject* parent)
    : QObject(parent), session_(&session) {
  connect(&session, &SessionController::changed, this, &PaymentConfirmViewModel::stateChanged);
  setPlan(session.selectedProduct());
  spawnDetached(loadMethods());
}

void PaymentConfirmViewModel::setPlan(std::optional<Product> plan) {
  plan_ = std::move(plan);
  Q_EMIT planChanged();
}

QString PaymentConfirmViewModel::planLine() const {
  if (!plan_) return {};
  const qint64 days = plan_->durationDays();
  // When durationDays is zero or less, the day count is left out and only the surrounding spaces
  // and dash remain.
  return plan_->title + QStringLiteral("  ") +
         (days > 0 ? QString::number(days) + QStringLiteral("天") : QString()) +
         QStringLiteral(" - ￥") + formatPrice(plan_->effectivePrice());
}

QString PaymentConfirmViewModel::totalText() const {
  // Without a plan, the total shows the formatted price of 0.
  return QStringLiteral("￥") + formatPrice(plan_ ? plan_->effectivePrice() : 0.0);
}

QQmlListProperty<PayMethod> PaymentConfirmViewModel::methods() {
  return QQmlListProperty<PayMethod>(this, &methods_);
}

QString PaymentConfirmViewModel::payLabel() const {
  return session_ && session_->busy() ? QStringLiteral("正在创建订单...")
                                      : QStringLiteral("立即支付");
}

bool PaymentConfirmViewModel::payEnabled() const {
  return session_ && !session_->busy() && selectedMethod();
}

PayMethod* PaymentConfirmViewModel::selectedMethod() const {
  for (PayMethod* m : methods_) {
    if (m->selected()) return m;
  }
  return nullptr;
}

QCoro::Task<> PaymentConfirmViewModel::loadMethods() {
  if (!session_) co_return;
  QPointer self(this);
  loading_ = true;
  Q_EMIT methodsChanged();
  QList<PayChannel> channels;
  try {
    channels = co_await session_->commerce().listPayChannels();
  } catch (...) {
    // The list stays empty and says that no method is available.
    AppLogger::warn(QStringLiteral("pay channel load failed error=") +
                    errorText(std::current_exception()));
  }
  if (!self) co_return;
  // The rows are rebuilt rather than appended to, so another loadMethods call deletes the old
  // PayMethod objects and replaces them.
  qDeleteAll(methods_);
  methods_.clear();
  for (const PayChannel& c : channels) methods_.append(new PayMethod(c, this));
  if (!methods_.isEmpty()) methods_.first()->setSelected(true);
  loading_ = false;
  Q_EMIT methodsChanged();
  Q_EMIT stateChanged();
}

void PaymentConfirmViewModel::selectMethod(PayMethod* method) {
  // A pointer that is not in the list, including null, changes nothing and emits nothing.
  if (!methods_.contains(method)) return;
  for (PayMethod* m : methods_) m->setSelected(m == method);
  Q_EMIT stateChanged();
}

void PaymentConfirmViewModel::payTapped() {
  if (!selectedMethod()) {
    Q_EMIT toast(QStringLiteral("当前支付方式暂不可用"));
    return;
  }
  if (session_ && session_->vpnConnected()) {
    Q_EMIT disconnectFirstRequested();
    return;
  }
  spawnDetached(pay());
}

void PaymentConfirmViewModel::disconnectConfirmed() { spawnDetached(disconnectThenPay()); }

QCoro::Task<> PaymentConfirmViewModel::disconnectThenPay() {
  if (!session_) co_return;
  QPointer self(this);
  co_await session_->disconnectVpn();
  // Payment continues only if this page survived the disconnect; pay then re-checks the selected
  // method and the plan.
  if (self) co_await pay();
}

QCoro::Task<> PaymentConfirmViewModel::pay() {
  PayMethod* method = selectedMethod();
  if (!session_ || !method || !plan_) co_return;
  QPointer self(this);
  const PayChannel channel = method->channel();
  const Product plan = *plan_;
  QString outcome;
  try {
    outcome = co_await session_->startPayment(channel, plan);
  } catch (const SessionActionError& e) {
    outcome = e.text();
  }
  if (!self || !session_) co_return;
  // An empty outcome shows no toast.
  if (!outcome.isEmpty()) Q_EMIT toast(outcome);
}

}  // namespace tavrix::client
