// A clock a test moves on by hand: now() stands still until advance(), which
// fires each timer that falls due on the way, in time order (a repeating one
// as often as its interval fits). What a tick sets off asynchronously is
// waited for as usual (PumpUntil, StaysFalseFor).
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/clock.h"

namespace tavrix::test {

class ManualClock : public client::Clock {
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
      : now_(std::move(start)) {}
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  QDateTime now() const override { return now_; }
  std::unique_ptr<client::ClockTimer> timer() override { return std::make_unique<Timer>(*this); }

  void advance(std::chrono::milliseconds by) {
    const QDateTime until = now_.addMSecs(by.count());
    for (;;) {
      Timer* next = nullptr;
      for (Timer* t : timers_) {
        if (t->active && t->due <= until && (!next || t->due < next->due)) next = t;
      }
      if (!next) break;
      now_ = next->due;
      if (next->singleShot) {
        next->active = false;
      } else {
        next->due = now_.addMSecs(std::max<qint64>(next->interval.count(), 1));
      }
      emit next->timeout();
    }
    now_ = until;
  }

  // Timers running now.
  int running() const {
    return int(std::count_if(timers_.begin(), timers_.end(), [](Timer* t) { return t->active; }));
  }

 private:
  class Timer : public client::ClockTimer {
   public:
    explicit Timer(ManualClock& clock) : clock(clock) { clock.timers_.push_back(this); }
    ~Timer() override { std::erase(clock.timers_, this); }
    void setInterval(std::chrono::milliseconds to) override { interval = to; }
    void setSingleShot(bool single) override { singleShot = single; }
    void start() override {
      active = true;
      due = clock.now_.addMSecs(interval.count());
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    ManualClock& clock;
    std::chrono::milliseconds interval{0};
    bool singleShot = false;
    bool active = false;
    QDateTime due;
  };

  QDateTime now_;
  std::vector<Timer*> timers_;
};

}  // namespace tavrix::test
