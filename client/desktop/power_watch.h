// Tells when the machine goes to sleep and when it wakes. The login manager
// says so on the system bus: org.freedesktop.login1.Manager's
// PrepareForSleep(true) before a sleep and PrepareForSleep(false) after it.
// Where no login manager answers, or a sleep passes it by, the time spent
// asleep shows as CLOCK_BOOTTIME (which counts it) running ahead of
// CLOCK_MONOTONIC (which does not). A timer on CLOCK_BOOTTIME looks every
// few tens of seconds; as it counts the sleep too, it fires as soon as the
// machine is back. A wake is reported once, by whichever notices it first.
// While awake it holds the login manager's "delay" lock on sleep, so that
// sleeping() has been handled before the machine goes down; the lock goes
// right after it and is taken again at the wake.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>

namespace tavrix::client {

class PowerWatch : public QObject {
  Q_OBJECT

 public:
  struct Clocks {
    std::chrono::nanoseconds boottime{0};
    std::chrono::nanoseconds monotonic{0};
  };
  struct Options {
    std::chrono::seconds checkInterval{30};
    // Less time asleep than this is no sleep.
    std::chrono::milliseconds minimumSleep{2000};
    std::function<Clocks()> readClocks;  // empty: the system's clocks
    bool loginManager = true;            // listen on the system bus
  };

  PowerWatch() : PowerWatch(Options{}) {}
  explicit PowerWatch(Options options, QObject* parent = nullptr);
  ~PowerWatch() override;

  // The login manager's signal is subscribed (a system bus answered).
  bool listening() const { return listening_; }
  // The login manager holds off sleep for us.
  bool delayingSleep() const { return delay_.isValid(); }
  // Compares the clocks now: the timer's tick.
  void checkClocks();

 Q_SIGNALS:
  void sleeping();
  void resumed();

 private Q_SLOTS:
  void onPrepareForSleep(bool start);

 private:
  void startTimer();
  void listenToLoginManager();
  void takeSleepDelay();

  Options options_;
  Clocks base_;
  bool asleep_ = false;  // sleeping() went out and resumed() has not
  bool listening_ = false;
  QDBusUnixFileDescriptor delay_;
  int timerFd_ = -1;
  std::unique_ptr<QSocketNotifier> tick_;
};

}  // namespace tavrix::client
