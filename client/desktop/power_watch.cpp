/*
 * Reports sleep and wake from two sources that share base_ and asleep_. One is the login manager's
 * PrepareForSleep signal; the other is a CLOCK_BOOTTIME timerfd whose ticks compare the boot and
 * monotonic clocks. Whichever source sees a wake first emits resumed() and clears asleep_, and
 * onPrepareForSleep resets base_, so the other stays quiet for that wake.
 */
#include "desktop/power_watch.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/app_logger.h"

namespace tavrix::client {
namespace {

constexpr char kLoginService[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kLoginManager[] = "org.freedesktop.login1.Manager";

std::chrono::nanoseconds readClock(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

PowerWatch::Clocks systemClocks() {
  return {readClock(CLOCK_BOOTTIME), readClock(CLOCK_MONOTONIC)};
}

// Time spent asleep between two readings.
std::chrono::nanoseconds asleepBetween(const PowerWatch::Clocks& from,
                                       const PowerWatch::Clocks& to) {
  // Boottime counts suspended time and monotonic does not: boottime up 95 s and monotonic up 30 s
  // gives 65 s asleep.
  return (to.boottime - from.boottime) - (to.monotonic - from.monotonic);
}

}  // namespace

PowerWatch::PowerWatch(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (!options_.readClocks) options_.readClocks = systemClocks;
  base_ = options_.readClocks();
  startTimer();
  if (options_.loginManager) listenToLoginManager();
}

PowerWatch::~PowerWatch() {
  // The notifier goes before its descriptor is closed, so it never watches a closed descriptor.
  tick_.reset();
  if (timerFd_ >= 0) ::close(timerFd_);
}

void PowerWatch::startTimer() {
  timerFd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timerFd_ < 0) {
    AppLogger::warn(QStringLiteral("Sleep clock check off: timerfd failed: ") +
                    QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  itimerspec every{};
  every.it_interval.tv_sec = static_cast<time_t>(options_.checkInterval.count());
  // The first expiry equals the interval; a zero-second interval leaves the timer disarmed, so
  // only the login manager is heard.
  every.it_value = every.it_interval;
  ::timerfd_settime(timerFd_, 0, &every, nullptr);
  tick_ = std::make_unique<QSocketNotifier>(timerFd_, QSocketNotifier::Read);
  QObject::connect(tick_.get(), &QSocketNotifier::activated, this, [this] {
    std::uint64_t expirations = 0;
    // Drains the non-blocking descriptor until the read fails, so the notifier is not activated
    // again at once; several missed ticks still give one check.
    while (::read(timerFd_, &expirations, sizeof expirations) > 0) {
    }
    checkClocks();
  });
}

void PowerWatch::listenToLoginManager() {
  QDBusConnection bus = QDBusConnection::systemBus();
  // The string-based SLOT connection ties the subscription to onPrepareForSleep(bool) by its exact
  // signature.
  listening_ = bus.isConnected() &&
               bus.connect(QString::fromLatin1(kLoginService), QString::fromLatin1(kLoginPath),
                           QString::fromLatin1(kLoginManager), QStringLiteral("PrepareForSleep"),
                           this, SLOT(onPrepareForSleep(bool)));
  if (!listening_) {
    AppLogger::info(
        QStringLiteral("No login manager on the system bus; sleep is noticed by the "
                       "clocks alone"));
    return;
  }
  takeSleepDelay();
}

void PowerWatch::takeSleepDelay() {
  QDBusMessage inhibit = QDBusMessage::createMethodCall(
      QString::fromLatin1(kLoginService), QString::fromLatin1(kLoginPath),
      QString::fromLatin1(kLoginManager), QStringLiteral("Inhibit"));
  // Inhibit takes what, who, why and mode; in "delay" mode the reply is a file descriptor, and the
  // lock lasts while delay_ keeps it open.
  inhibit << QStringLiteral("sleep") << QStringLiteral("Tavrix加速器")
          << QStringLiteral("Pausing the tunnel check") << QStringLiteral("delay");
  auto* pending =
      new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(inhibit), this);
  QObject::connect(
      pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        if (reply.isError()) {
          AppLogger::info(QStringLiteral("No sleep delay lock: ") + reply.error().message());
          return;
        }
        // Asleep already: no lock is wanted until the wake.
        if (!asleep_) delay_ = reply.value();
      });
}

void PowerWatch::onPrepareForSleep(bool start) {
  AppLogger::info(QStringLiteral("Login manager: PrepareForSleep(%1)").arg(start));
  // What the clocks show from here on is a sleep the login manager told of.
  base_ = options_.readClocks();
  if (start) {
    if (asleep_) return;
    asleep_ = true;
    // Emitted while the delay lock is still held, so directly connected handlers finish before the
    // lock is dropped.
    Q_EMIT sleeping();
    delay_ = QDBusUnixFileDescriptor();  // handled: the machine may go
    return;
  }
  takeSleepDelay();
  // Nothing when the clocks have reported this wake already.
  if (!asleep_) return;
  asleep_ = false;
  Q_EMIT resumed();
}

void PowerWatch::checkClocks() {
  const Clocks now = options_.readClocks();
  const std::chrono::nanoseconds asleep = asleepBetween(base_, now);
  base_ = now;
  // Below minimumSleep is no sleep: 1.5 s against the default 2000 ms emits nothing, but base_ has
  // already moved on.
  if (asleep < options_.minimumSleep) return;
  AppLogger::info(QStringLiteral("The clocks show %1 s asleep")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(asleep).count()));
  // resumed() goes out even without an earlier sleeping(), as for a sleep the login manager did
  // not announce.
  asleep_ = false;
  Q_EMIT resumed();
}

}  // namespace tavrix::client
