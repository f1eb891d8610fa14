/*
 * Runs the guest entry shared by the sign-in pages. The tap starts a detached coroutine that asks
 * the session to enter as guest, then toasts the error text or emits finished, but only while both
 * this object and the session still exist.
 */
#include "account/account_form_view_model.h"

#include <optional>

#include "core/async.h"

namespace tavrix::client {

void AccountFormViewModel::say(const QString& text) {
  if (!text.isEmpty()) Q_EMIT toast(text);
}

void AccountFormViewModel::guestTapped() { spawnDetached(enterAsGuest()); }

QCoro::Task<> AccountFormViewModel::enterAsGuest() {
  if (!session_) co_return;
  QPointer self(this);
  std::optional<QString> failure;
  try {
    co_await session_->enterAsGuest();
  } catch (const SessionActionError& e) {
    failure = e.text();
  }
  if (!self || !session_) co_return;
  if (failure) {
    say(*failure);
  } else {
    Q_EMIT finished();
  }
}

}  // namespace tavrix::client
