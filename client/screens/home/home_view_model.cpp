/*
 * Keeps a snapshot of the VPN state, profile, selected line and notice, pulled through the Inputs
 * callbacks on each refresh, and derives the screen's properties from it with the home_texts
 * functions. A one-second clock timer re-emits captionChanged while a start time exists and both
 * screen and window are shown. Awaited actions and the deferred congestion check carry a
 * ScreenPresence ticket and act only if that showing is still current. congestionOpen_ is shared
 * by the listener and the connect action so that one failure opens one sheet.
 */
#include "screens/home/home_view_model.h"

#include <QDateTime>
#include <QPointer>

#include "core/app_logger.h"
#include "screens/components/toast_controller.h"
#include "screens/home/home_texts.h"

namespace tavrix::client {

HomeViewModel::HomeViewModel(Inputs inputs, Actions actions, ToastController& toasts,
                             QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      actions_(std::move(actions)),
      toasts_(toasts),
      clock_(inputs_.clock ? *inputs_.clock : Clock::system()),
      tick_(clock_.timer()) {
  // Each timeout re-emits captionChanged only, so QML re-reads just the elapsed time and not the
  // other properties.
  tick_->setInterval(std::chrono::seconds(1));
  connect(tick_.get(), &ClockTimer::timeout, this, &HomeViewModel::captionChanged);
  refresh();
  vpn_ = inputs_.vpn();
  updateTick();
}

void HomeViewModel::refresh() {
  vpn_ = inputs_.vpn();
  profile_ = inputs_.profile();
  node_ = inputs_.selectedNode();
  notice_ = inputs_.notice();
  emit changed();
  emit captionChanged();
}

QString HomeViewModel::caption() const {
  QString label = vpn_.message;
  if (vpn_.status == VpnStatus::connected) {
    // When connected without a start time, this counts 0 seconds and shows 00:00. With a start
    // time, the caption is the time from connectedAt to the clock's now.
    const qint64 seconds = vpn_.connectedAt ? vpn_.connectedAt->secsTo(clock_.now()) : 0;
    label = elapsedText(seconds);
  }
  return connectCaption(vpn_.status, label);
}

bool HomeViewModel::busy() const { return connectBusy(vpn_.status); }
bool HomeViewModel::tappable() const { return connectTappable(vpn_.status); }
QString HomeViewModel::noticeText() const { return noticeStripText(notice_); }
QString HomeViewModel::expiryText() const {
  return profile_ ? profile_->expiryBannerText() : QString();
}
QString HomeViewModel::lineName() const {
  return node_ ? node_->name : QStringLiteral("请选择线路");
}
QString HomeViewModel::lineLogo() const { return node_ ? node_->logo : QString(); }

void HomeViewModel::vpnChanged() {
  refresh();
  updateTick();
  if (screen_.isShown() && vpn_.status == VpnStatus::error &&
      failurePrompt(vpn_.message) == FailurePrompt::congestion && !congestionOpen_) {
    congestionOpen_ = true;
    // The flag is set before the deferred check so later status changes do not queue a second
    // request. The ticket ties the check to this showing, and if the screen was left meanwhile the
    // flag is cleared again, since no sheet opened.
    QPointer self(this);
    // After the current frame, as the status change is drawn first.
    QTimer::singleShot(0, this, [self, ticket = screen_.ticket()] {
      if (!self) return;
      if (self->screen_.stillShown(ticket))
        emit self->congestionRequested();
      else
        self->congestionOpen_ = false;
    });
  }
}

void HomeViewModel::screenShown() {
  screen_.shown();
  // A new showing starts without a sheet, whatever the previous one left behind.
  congestionOpen_ = false;
  resumeTick();
}

void HomeViewModel::screenGone() {
  screen_.gone();
  // The sheet went with the screen.
  if (!screen_.isShown()) congestionOpen_ = false;
  updateTick();
}

void HomeViewModel::setWindowShown(bool shown) {
  if (windowShown_ == shown) return;
  windowShown_ = shown;
  resumeTick();
}

void HomeViewModel::resumeTick() {
  const bool wasTicking = tick_->isActive();
  updateTick();
  // The time moved on while nobody looked.
  if (!wasTicking && tick_->isActive()) Q_EMIT captionChanged();
}

void HomeViewModel::updateTick() {
  // This depends on connectedAt rather than the status, and on the screen and the window both
  // being shown.
  const bool wanted = vpn_.connectedAt && screen_.isShown() && windowShown_;
  if (wanted && !tick_->isActive())
    tick_->start();
  else if (!wanted && tick_->isActive())
    tick_->stop();
}

void HomeViewModel::connectTapped() {
  if (!tappable()) return;
  connectAction();
}

void HomeViewModel::connectRequested() {
  // Reads the live status rather than the snapshot, which may lag behind the controller.
  const VpnStatus now = inputs_.vpn().status;
  if (now != VpnStatus::disconnected && now != VpnStatus::error) return;
  if (actions_.showHomeTab) actions_.showHomeTab();
  // Refreshes before tapping so that tappable() and the profile checks see current values.
  refresh();
  connectTapped();
}

QCoro::Task<> HomeViewModel::connectAction() {
  QPointer self(this);
  // The ticket is taken before any await so the follow-up is tied to the showing that started it.
  const ScreenPresence::Ticket ticket = screen_.ticket();
  if (!profile_) {
    showToast(toasts_, QStringLiteral("请先登录或注册账号"));
    if (actions_.showSettingsTab) actions_.showSettingsTab();
    co_return;
  }
  if (!profile_->hasValidPlan()) {
    emit planExpiredRequested();
    co_return;
  }
  // A throwing toggle is only logged; the status read afterwards decides what the user sees.
  try {
    co_await actions_.toggleConnection();
  } catch (const std::exception& error) {
    AppLogger::warn(QStringLiteral("Connect action failed: %1").arg(error.what()));
  }
  if (!self || !self->screen_.stillShown(ticket)) co_return;
  // Re-reads the state the toggle left. Only an error status leads to a prompt, which is chosen
  // from its message.
  refresh();
  if (vpn_.status != VpnStatus::error) co_return;
  switch (failurePrompt(vpn_.message)) {
    case FailurePrompt::planExpired:
      emit planExpiredRequested();
      break;
    case FailurePrompt::congestion:
      openCongestion();
      break;
    case FailurePrompt::toast:
      showToast(toasts_, vpn_.message);
      break;
    case FailurePrompt::none:
      break;
  }
}

void HomeViewModel::openCongestion() {
  // The listener may have opened it for the same failure already; one sheet
  // is enough.
  if (congestionOpen_) return;
  congestionOpen_ = true;
  emit congestionRequested();
}

void HomeViewModel::congestionClosed() { congestionOpen_ = false; }

void HomeViewModel::switchLineTapped() {
  if (actions_.switchToRecommendedLine) actions_.switchToRecommendedLine();
}

void HomeViewModel::continueTapped() {
  if (actions_.toggleConnection) actions_.toggleConnection();
}

void HomeViewModel::buyTapped() {
  if (actions_.showPurchaseTab) actions_.showPurchaseTab();
}

void HomeViewModel::supportTapped() { support(); }

QCoro::Task<> HomeViewModel::support() {
  QPointer self(this);
  const ScreenPresence::Ticket ticket = screen_.ticket();
  // Stays false when no support action is set or when it throws, so both cases end in the toast.
  bool opened = false;
  try {
    if (actions_.openSupportChat) opened = co_await actions_.openSupportChat();
  } catch (const std::exception& error) {
    AppLogger::warn(QStringLiteral("Support chat not opened: %1").arg(error.what()));
  }
  if (self && self->screen_.stillShown(ticket) && !opened)
    showToast(toasts_, QStringLiteral("客服入口暂不可用"));
}

}  // namespace tavrix::client
