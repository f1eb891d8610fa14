// The time and the timers of a part that waits on them. The system's clock
// is the wall clock and Qt's timers; a test hands in a clock of its own and
// moves time on by hand (tests/support/manual_clock.h) instead of waiting
// for a tick.
#pragma once

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <memory>

namespace tavrix::client {

// A timer of a Clock, with the part of QTimer its users need.
class ClockTimer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual void setInterval(std::chrono::milliseconds interval) = 0;
  virtual void setSingleShot(bool singleShot) = 0;
  // (Re)starts the interval from now.
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

 signals:
  void timeout();
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
  // A stopped timer on this clock; the caller owns it.
  virtual std::unique_ptr<ClockTimer> timer() = 0;

  // The wall clock and QTimer.
  static Clock& system();
};

}  // namespace tavrix::client
