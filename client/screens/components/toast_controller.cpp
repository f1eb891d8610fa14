/*
 * Holds one toast text and a single-shot timer made by the injected clock. show replaces the text,
 * bumps serial and restarts the timer, whose timeout calls hide.
 */
#include "screens/components/toast_controller.h"

namespace tavrix::client {

ToastController::ToastController(QObject* parent, int durationMs, Clock& clock)
    : QObject(parent), timer_(clock.timer()) {
  timer_->setSingleShot(true);
  timer_->setInterval(std::chrono::milliseconds(durationMs));
  connect(timer_.get(), &ClockTimer::timeout, this, &ToastController::hide);
}

void ToastController::show(const QString& text) {
  if (text.isEmpty()) return;
  text_ = text;
  ++serial_;
  timer_->start();
  emit changed();
}

void ToastController::hide() {
  // Stopped first so that a manual hide also cancels the pending timeout; hiding when nothing is
  // showing emits nothing.
  timer_->stop();
  if (text_.isEmpty()) return;
  text_.clear();
  emit changed();
}

}  // namespace tavrix::client
