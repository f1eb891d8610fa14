/*
 * Runs the daily sign-in dialog. When the user already signed in today, the button only closes it.
 * Otherwise buttonTapped sets signing_ and starts signIn detached, which calls the rewards service
 * and passes a success or failure message to finish. closed_ records that the dialog went away, by
 * dismiss or by finish, so a closed dialog is not closed again.
 */
#include "screens/rewards/daily_sign_in_view_model.h"

#include "account/rewards_service.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

DailySignInViewModel::DailySignInViewModel(const AccountPages& pages, bool signedToday,
                                           QObject* behind, QObject* parent)
    : DialogViewModel(parent), pages_(pages), signedToday_(signedToday), behind_(behind) {}

QString DailySignInViewModel::title() const {
  return signedToday_ ? QStringLiteral("今日已签到") : QStringLiteral("每日签到");
}

QString DailySignInViewModel::text() const {
  return signedToday_ ? QStringLiteral("每日可签到一次，明天再来领取奖励")
                      : QStringLiteral("点击签到，领取免费加速时长");
}

QString DailySignInViewModel::buttonLabel() const {
  return signedToday_ ? QStringLiteral("我知道了") : QStringLiteral("点击签到");
}

void DailySignInViewModel::buttonTapped() {
  if (closed_) return;
  if (signedToday_) {
    closed_ = true;
    pages_.navigator.close(this);
    return;
  }
  if (signing_) return;
  signing_ = true;
  Q_EMIT changed();
  spawnDetached(signIn());
}

void DailySignInViewModel::dismiss() { closed_ = true; }

QCoro::Task<> DailySignInViewModel::signIn() {
  QPointer self(this);
  QString message;
  bool succeeded = false;
  try {
    const SignInfo result = co_await pages_.rewards.signIn();
    message = signInSuccessText(result);
    succeeded = true;
  } catch (...) {
    AppLogger::warn(QStringLiteral("Daily sign-in failed error=") +
                    errorText(std::current_exception()));
    message = QStringLiteral("签到失败，请稍后再试");
  }
  if (!self) co_return;
  signing_ = false;
  Q_EMIT changed();
  // A dialog closed while signing in ends quietly after a success.
  if (closed_ && succeeded) co_return;
  finish(message);
}

void DailySignInViewModel::finish(const QString& message) {
  // closed_ is read before it is set, so a dialog dismissed during sign-in is not closed a second
  // time; a failure still reaches the toast in that case.
  const bool wasShown = !closed_;
  closed_ = true;
  // behind_ and pages_ are copied to locals because close() may destroy this object. The toast
  // goes out only while the page behind still exists.
  const QPointer<QObject> behind = behind_;
  const AccountPages pages = pages_;
  if (wasShown) pages.navigator.close(this);  // may destroy this view model
  if (behind) pages.toast(message);
}

}  // namespace tavrix::client
