#include "account/account_form_view_model.h"

#include "core/async.h"

namespace tavrix::client {

void AccountFormViewModel::setSession(SessionController* session) {
  if (session_ == session) return;
  session_ = session;
  Q_EMIT sessionChanged();
}

void AccountFormViewModel::say(const QString& text) {
  if (!text.isEmpty()) Q_EMIT toast(text);
}

void AccountFormViewModel::guestTapped() { spawnDetached(enterAsGuest()); }

QCoro::Task<> AccountFormViewModel::enterAsGuest() {
  if (!session_) co_return;
  QPointer self(this);
  bool ok = true;
  try {
    co_await session_->enterAsGuest();
  } catch (...) {
    ok = false;
  }
  if (!self || !session_) co_return;
  if (ok) {
    Q_EMIT finished();
  } else {
    say(session_->statusText());
  }
}

}  // namespace tavrix::client
