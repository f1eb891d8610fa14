/*
 * Counts down whole seconds. start sets the count and runs the timer only when the count is
 * positive, and each tick lowers it by one, clamping at 0 and stopping there; every change emits
 * changed.
 */
#include "components/countdown.h"

namespace tavrix::client {

Countdown::Countdown(QObject* parent) : QObject(parent) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &Countdown::tick);
}

void Countdown::start(int seconds) {
  remaining_ = seconds;
  if (remaining_ > 0) {
    timer_.start();
  } else {
    timer_.stop();
  }
  Q_EMIT changed();
}

void Countdown::tick() {
  if (--remaining_ <= 0) {
    remaining_ = 0;
    timer_.stop();
  }
  Q_EMIT changed();
}

}  // namespace tavrix::client
