// The texts and decisions of the home screen that depend on values only.
#pragma once

#include <QString>

#include "core/vpn_status.h"

namespace tavrix::client {

// "07:05" below an hour, "01:02:03" from one hour on (hours in full above 99);
// negative counts read as 0.
QString elapsedText(qint64 seconds);

// The caption of the connect control for a status and its label.
QString connectCaption(VpnStatus status, const QString& label);

// The control takes taps only when connected, disconnected or in error.
bool connectTappable(VpnStatus status);

// Preparing, connecting or reconnecting: the control animates.
bool connectBusy(VpnStatus status);

// What a failed connection's message leads to.
enum class FailurePrompt {
  planExpired,  // the message mentions 套餐 or 过期
  congestion,   // the message mentions 超时 or timeout
  toast,        // any other non-empty message
  none,         // no message
};
FailurePrompt failurePrompt(const QString& message);

// The strip's text: the notice, else the standard busy-line hint.
QString noticeStripText(const QString& notice);

}  // namespace tavrix::client
