/*
 * Pure functions that turn a VPN status, a failure message or a notice into the home screen's
 * texts and flags; they hold no state, so the view model can call them on every property read.
 */
#include "screens/home/home_texts.h"

#include <algorithm>

namespace tavrix::client {

namespace {
// Zero-pads to two digits, so 7 gives 07; values of 100 or more keep all their digits.
QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
}  // namespace

QString elapsedText(qint64 seconds) {
  seconds = std::max<qint64>(0, seconds);
  const qint64 h = seconds / 3600;
  const qint64 m = (seconds % 3600) / 60;
  const qint64 s = seconds % 60;
  // Example: 3723 seconds gives h 1, m 2 and s 3, so 01:02:03. 425 seconds gives h 0 and takes
  // this branch, giving 07:05.
  if (h < 1) return twoDigits(m) + QLatin1Char(':') + twoDigits(s);
  return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
}

QString connectCaption(VpnStatus status, const QString& label) {
  switch (status) {
    case VpnStatus::connected:
      return label.isEmpty() ? QStringLiteral("已连接") : label;
    case VpnStatus::disconnecting:
      return QStringLiteral("断开中");
    case VpnStatus::preparing:
    case VpnStatus::connecting:
      return QStringLiteral("连接中");
    case VpnStatus::reconnecting:
      return label.isEmpty() ? QStringLiteral("重试中") : label;
    case VpnStatus::error:
    // Error and disconnected leave the switch and get the default caption below it.
    case VpnStatus::disconnected:
      break;
  }
  return QStringLiteral("未连接");
}

bool connectTappable(VpnStatus status) {
  return status == VpnStatus::connected || status == VpnStatus::disconnected ||
         status == VpnStatus::error;
}

bool connectBusy(VpnStatus status) {
  return status == VpnStatus::preparing || status == VpnStatus::connecting ||
         status == VpnStatus::reconnecting;
}

FailurePrompt failurePrompt(const QString& message) {
  // Plan words are checked first, so a message holding both a plan word and a timeout word prompts
  // for the plan. Matching is case-sensitive.
  if (message.contains(QStringLiteral("套餐")) || message.contains(QStringLiteral("过期")))
    return FailurePrompt::planExpired;
  if (message.contains(QStringLiteral("超时")) || message.contains(QStringLiteral("timeout")))
    return FailurePrompt::congestion;
  return message.isEmpty() ? FailurePrompt::none : FailurePrompt::toast;
}

QString noticeStripText(const QString& notice) {
  return notice.isEmpty() ? QStringLiteral("当前线路繁忙，可选择其他线路") : notice;
}

}  // namespace tavrix::client
