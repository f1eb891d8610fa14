// Asks the server for an order's status on a fixed tick until it is paid,
// refunded or failed, or until the number of queries runs out. Ticks do not
// wait for the previous query; a failed query is skipped. A final answer to a
// query sent before the wait ran out still settles the order. One order at a
// time: starting again drops the earlier one.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace tavrix::client {

class CommerceService;

class PaymentPoller : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::chrono::milliseconds interval{3000};
    int maxQueries = 60;  // the tick after the last query ends the wait
  };

  explicit PaymentPoller(CommerceService& commerce, QObject* parent = nullptr);

  void setOptions(Options options) { options_ = options; }
  const Options& options() const { return options_; }

  void start(const QString& orderId);
  void stop();
  bool running() const { return timer_.isActive(); }
  const QString& orderId() const { return orderId_; }
  int queries() const { return queries_; }

 Q_SIGNALS:
  // The order's final status: "1" paid, "2" refunded, "3" failed.
  void settled(const QString& status);
  void timedOut();

 private:
  void tick();
  void query(QString orderId, quint64 run);

  CommerceService& commerce_;
  Options options_;
  QTimer timer_;
  QString orderId_;
  int ticks_ = 0;
  int queries_ = 0;
  quint64 run_ = 0;  // which start() the running queries belong to
};

}  // namespace tavrix::client
