// What the client does when the machine sleeps and wakes. Going to sleep it
// notes whether the tunnel is up (connected or reconnecting) and rests the
// status poll, so that a tunnel that dies while the machine sleeps is not
// taken for an ordinary loss with its automatic line switch. On waking, if
// the tunnel was up and nobody has disconnected since, one status query
// decides: alive, the poll goes on; gone, a new attempt on the same line
// (VpnController::reconnectAfterSleep). Otherwise the poll just goes on.
// Who tells of the sleep (the login manager, a clock jump) is not its concern.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>

namespace tavrix::client {

class VpnChannel;
class VpnController;

class SleepResume : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // A query the host leaves unanswered this long counts as no answer.
    std::chrono::milliseconds queryLimit{15000};
  };

  SleepResume(VpnChannel& channel, VpnController& vpn, Options options, QObject* parent = nullptr);
  SleepResume(VpnChannel& channel, VpnController& vpn, QObject* parent = nullptr)
      : SleepResume(channel, vpn, Options{}, parent) {}

  void sleeping();
  // Also without a sleeping() before it (a wake noticed only afterwards):
  // the state at that moment stands for the state before the sleep. A wake
  // reported again while its check runs is the same wake.
  void resumed();

  bool checking() const { return checking_; }

 Q_SIGNALS:
  // The wake's check ended; `reconnect` when the tunnel was gone and a new
  // attempt on the same line was asked for.
  void checked(bool reconnect);

 private:
  QCoro::Task<> check(quint64 sleep);
  void finish(bool reconnect);

  VpnChannel& channel_;
  VpnController& vpn_;
  Options options_;
  bool asleep_ = false;
  bool upBeforeSleep_ = false;
  bool checking_ = false;
  quint64 sleeps_ = 0;  // a check that outlives a new sleep is dropped
};

}  // namespace tavrix::client
