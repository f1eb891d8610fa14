// The wait before another verification code may be asked for: set to a
// number of seconds, then one less per tick until 0. It stops with its owner.
#pragma once

#include <QObject>
#include <QTimer>

namespace tavrix::client {

class Countdown : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCodeSeconds = 60;

  explicit Countdown(QObject* parent = nullptr);

  int remaining() const { return remaining_; }
  bool running() const { return remaining_ > 0; }
  void start(int seconds = kCodeSeconds);
  // Tests shorten the second.
  void setTickMs(int ms) { timer_.setInterval(ms); }

 Q_SIGNALS:
  void changed();

 private:
  void tick();

  QTimer timer_;
  int remaining_ = 0;
};

}  // namespace tavrix::client
