/*
 * Waits with the Qt event loop running, timed by QElapsedTimer. PumpUntil stops when a predicate
 * holds, StaysFalseFor stops when one turns true, and PumpFor runs for a fixed time.
 */
#include "pump_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace tavrix::test {

bool PumpUntil(const std::function<bool()>& predicate, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!predicate()) {
    // One last check after the time is up counts what the final round of events caused.
    if (timer.elapsed() > timeoutMs) return predicate();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents does not handle deleteLater's deferred deletes, so they are delivered here
    // each round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

bool StaysFalseFor(int ms, const std::function<bool()>& happened) {
  QElapsedTimer timer;
  timer.start();
  while (!happened()) {
    // The condition is checked before the window, so one that holds at once returns false straight
    // away.
    if (timer.elapsed() >= ms) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return false;
}

// Unlike the two waits above, this loop delivers no deferred deletes.
void PumpFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace tavrix::test
