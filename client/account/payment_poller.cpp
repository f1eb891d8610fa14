/*
 * Polls one order's status with a QTimer. Each tick spawns a detached coroutine, so a slow query
 * never holds back the next tick. run_ works as a generation counter: each query carries the run
 * it was sent under, and stop() bumps run_. Answers from an earlier start() are therefore dropped.
 * ticks_ counts timer fires, including the one that ends the wait, while queries_ counts the
 * queries actually sent.
 */
#include "account/payment_poller.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include "account/commerce_service.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {
namespace {

// Only "1", "2" and "3" are final; any other answer, including an empty one, keeps the polling
// going.
bool isFinal(const QString& status) {
  return status == QLatin1String("1") || status == QLatin1String("2") ||
         status == QLatin1String("3");
}

}  // namespace

PaymentPoller::PaymentPoller(CommerceService& commerce, QObject* parent)
    : QObject(parent), commerce_(commerce) {
  connect(&timer_, &QTimer::timeout, this, &PaymentPoller::tick);
}

void PaymentPoller::start(const QString& orderId) {
  // Stopping first bumps run_, so queries still in flight for the earlier order can no longer
  // settle this one.
  stop();
  orderId_ = orderId;
  ticks_ = 0;
  queries_ = 0;
  timer_.start(options_.interval);
}

void PaymentPoller::stop() {
  timer_.stop();
  ++run_;
}

void PaymentPoller::tick() {
  // With the defaults (maxQueries 60, interval 3000 ms), ticks 1 to 60 each send a query and tick
  // 61 ends the wait, about 183 s after start().
  ++ticks_;
  if (ticks_ > options_.maxQueries) {
    // No more queries; those on their way still count: a final answer that
    // arrives after the wait ended still settles the order.
    timer_.stop();
    AppLogger::warn(QStringLiteral("payment status poll timed out order=") + orderId_);
    Q_EMIT timedOut();
    return;
  }
  ++queries_;
  query(orderId_, run_);
}

void PaymentPoller::query(QString orderId, quint64 run) {
  // The poller travels as a QPointer because the coroutine can outlive it. The id and run are
  // passed by value because the task runs detached from this call.
  spawnDetached([](QPointer<PaymentPoller> self, QString id, quint64 run) -> QCoro::Task<> {
    QString status;
    try {
      const OrderStatus answer = co_await self->commerce_.queryOrderStatus(id);
      status = answer.status;
    } catch (...) {
      // The next tick asks again.
      if (self) {
        AppLogger::warn(QStringLiteral("payment status query failed order=") + id +
                        " error=" + errorText(std::current_exception()));
      }
      co_return;
    }
    // The answer is ignored when the poller is gone, when a stop() or start() has changed the run,
    // or when the status is not final.
    if (!self || self->run_ != run || !isFinal(status)) co_return;
    // stop() bumps run_, so a second final answer from the same run is dropped. settled is
    // therefore emitted at most once per run.
    self->stop();
    AppLogger::info(QStringLiteral("payment settled order=") + id + " status=" + status);
    Q_EMIT self->settled(status);
  }(QPointer(this), std::move(orderId), run));
}

}  // namespace tavrix::client
