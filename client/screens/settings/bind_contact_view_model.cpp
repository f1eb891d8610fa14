/*
 * Runs the two-step contact binding. sendCode requests a code and starts a one-second countdown
 * that disables resending. confirmBinding then awaits the opener's Bind with the code id from that
 * request. The code id is stored with the target it was sent to, so a code is accepted only for
 * that same target.
 */
#include "screens/settings/bind_contact_view_model.h"

#include <QPointer>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "screens/shell/account_calls.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

BindContactViewModel::BindContactViewModel(const AccountPages& pages, QString label, QString action,
                                           QString currentValue, Bind onDone, QObject* parent)
    : QObject(parent),
      pages_(pages),
      label_(std::move(label)),
      action_(std::move(action)),
      current_(std::move(currentValue)),
      onDone_(std::move(onDone)) {
  // One tick per second, so countdown_ counts seconds.
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &BindContactViewModel::tick);
}

QString BindContactViewModel::targetHint() const {
  return hasCurrent() ? QStringLiteral("请输入新") + label_ : label_;
}

QString BindContactViewModel::sendLabel() const {
  return countdown_ > 0 ? QString::number(countdown_) + QLatin1Char('s')
                        : QStringLiteral("发送验证码");
}

void BindContactViewModel::tick() {
  // Decrements first. From 1 it reaches 0, stops the timer, and the label returns to the send
  // text. The clamp keeps the value from going below 0.
  if (--countdown_ <= 0) {
    countdown_ = 0;
    timer_.stop();
  }
  Q_EMIT changed();
}

void BindContactViewModel::sendCode(const QString& target) {
  // A resend is ignored while the countdown runs, even for a different target.
  if (countdown_ > 0) return;
  const QString trimmed = target.trimmed();
  if (trimmed.isEmpty()) {
    pages_.toast(QStringLiteral("请先填写") + label_);
    return;
  }
  spawnDetached(requestCode(trimmed));
}

QCoro::Task<> BindContactViewModel::requestCode(QString target) {
  QPointer self(this);
  try {
    // Mobile is detected from the label, not the action. Only a mobile target sends country code
    // 86; e-mail sends an empty string.
    const QString country = isMobile() ? QStringLiteral("86") : QString();
    const QString codeId = co_await pages_.calls.sendVerificationCode(target, action_, country);
    if (!self) co_return;
    codeId_ = codeId;
    codeTarget_ = target;
    pages_.toast(QStringLiteral("验证码已发送"));
    // The countdown starts only after the server returns a code id, so a failed request leaves
    // sending enabled.
    countdown_ = kCountdownSeconds;
    timer_.start();
    Q_EMIT changed();
  } catch (...) {
    if (self) pages_.toast(QStringLiteral("发送失败：") + errorText(std::current_exception()));
  }
}

void BindContactViewModel::confirmBinding(const QString& target, const QString& code) {
  const QString t = target.trimmed();
  const QString c = code.trimmed();
  if (t.isEmpty() || c.isEmpty()) {
    pages_.toast(QStringLiteral("请填写") + label_ + QStringLiteral("和验证码"));
    return;
  }
  if (codeId_.isEmpty() || codeTarget_ != t) {
    pages_.toast(QStringLiteral("请先为当前") + label_ + QStringLiteral("发送验证码"));
    return;
  }
  spawnDetached(bind(t, c));
}

QCoro::Task<> BindContactViewModel::bind(QString target, QString code) {
  QPointer self(this);
  const AccountPages pages = pages_;
  const Bind done = onDone_;  // the frame keeps the binding alive
  // Copied at the start, so the call uses the id current when the user confirmed, even if a new
  // code arrives during the await.
  const QString codeId = codeId_;
  try {
    co_await done(target, codeId, code);
    // The toast uses the local pages copy and shows even if the view model is gone. Only close
    // needs self.
    pages.toast(QStringLiteral("绑定成功"));
    if (self) pages.navigator.close(this);
  } catch (...) {
    pages.toast(QStringLiteral("绑定失败：") + errorText(std::current_exception()));
  }
}

}  // namespace tavrix::client
