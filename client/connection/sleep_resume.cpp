#include "connection/sleep_resume.h"

#include <QPointer>
#include <optional>
#include <utility>

#include "connection/vpn_controller.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "host_link/vpn_channel.h"

namespace tavrix::client {
namespace {

// The user has a tunnel and did not ask to end it.
bool meantUp(VpnStatus status) {
  return status == VpnStatus::connected || status == VpnStatus::reconnecting;
}

bool gone(VpnStatus status) {
  return status == VpnStatus::disconnected || status == VpnStatus::error;
}

}  // namespace

SleepResume::SleepResume(VpnChannel& channel, VpnController& vpn, Options options, QObject* parent)
    : QObject(parent), channel_(channel), vpn_(vpn), options_(options) {}

void SleepResume::sleeping() {
  ++sleeps_;
  asleep_ = true;
  checking_ = false;
  upBeforeSleep_ = meantUp(vpn_.status());
  channel_.pausePoll();
  AppLogger::info(QStringLiteral("Going to sleep, tunnel up=%1").arg(upBeforeSleep_));
}

void SleepResume::resumed() {
  if (checking_) return;
  if (!asleep_) {
    ++sleeps_;
    upBeforeSleep_ = meantUp(vpn_.status());
    channel_.pausePoll();
  }
  asleep_ = false;
  const bool wasUp = std::exchange(upBeforeSleep_, false);
  // A disconnect while asleep (or just before the wake was noticed) stands.
  if (!wasUp || !meantUp(vpn_.status())) {
    AppLogger::info(QStringLiteral("Woke up, no tunnel to check"));
    finish(false);
    return;
  }
  checking_ = true;
  spawnDetached(check(sleeps_));
}

QCoro::Task<> SleepResume::check(quint64 sleep) {
  QPointer self(this);
  std::optional<std::optional<VpnStatus>> answer;
  QString failure;
  try {
    answer = co_await withTimeout(channel_.queryStatus(), options_.queryLimit);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self || sleep != sleeps_ || !checking_) co_return;  // asleep again meanwhile
  checking_ = false;
  const std::optional<VpnStatus> host = answer ? *answer : std::nullopt;
  if (!host) {
    // No verdict: the poll's ordinary rules take over.
    AppLogger::warn(QStringLiteral("Woke up, tunnel status unknown error=") +
                    (failure.isEmpty() ? QStringLiteral("no status") : failure));
    finish(false);
    co_return;
  }
  AppLogger::info(QStringLiteral("Woke up, tunnel status ") + statusName(*host));
  // The user may have disconnected while the query was out.
  const bool reconnect = gone(*host) && meantUp(vpn_.status());
  finish(reconnect);
  if (reconnect) co_await vpn_.reconnectAfterSleep();
}

void SleepResume::finish(bool reconnect) {
  channel_.resumePoll();
  Q_EMIT checked(reconnect);
}

}  // namespace tavrix::client
