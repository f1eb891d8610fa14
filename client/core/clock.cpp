/*
 * Provides the production clock: wall time from QDateTime, and timers that wrap QTimer and re-emit
 * its timeout signal. system() hands every caller the same function-local instance.
 */
#include "core/clock.h"

#include <QTimer>

namespace tavrix::client {
namespace {

class SystemTimer : public ClockTimer {
 public:
  // A signal-to-signal connection, so QTimer's tick is re-emitted as ClockTimer::timeout for
  // listeners on the interface.
  SystemTimer() { connect(&timer_, &QTimer::timeout, this, &ClockTimer::timeout); }
  void setInterval(std::chrono::milliseconds interval) override { timer_.setInterval(interval); }
  void setSingleShot(bool singleShot) override { timer_.setSingleShot(singleShot); }
  void start() override { timer_.start(); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

class SystemClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  std::unique_ptr<ClockTimer> timer() override { return std::make_unique<SystemTimer>(); }
};

}  // namespace

Clock& Clock::system() {
  // Built on the first call, with thread-safe initialisation guaranteed by the language; it lives
  // until program exit.
  static SystemClock clock;
  return clock;
}

}  // namespace tavrix::client
