/*
 * Gives the invitation centre its texts from one ShareInfo and copies the code or link through the
 * pages' copy action. InviteCentreOpener fetches the ShareInfo and pushes a new InviteViewModel.
 * It asks stillShown after the wait, so a screen that has gone gets neither the page nor a toast.
 */
#include "screens/rewards/invite_view_model.h"

#include <exception>

#include "account/rewards_service.h"
#include "core/uncaught_errors.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

InviteViewModel::InviteViewModel(const AccountPages& pages, ShareInfo info, QObject* parent)
    : QObject(parent), pages_(pages), info_(std::move(info)) {}

QString InviteViewModel::heading() const {
  return info_.promotion_label.isEmpty() ? QStringLiteral("邀请好友") : info_.promotion_label;
}

QString InviteViewModel::ruleText() const {
  const QString text = info_.promotion_introduce.trimmed();
  if (!text.isEmpty()) return text;
  // A gift duration below 1 gives the generic rule. For example, 30 gives the sentence ending in
  // 双方各得30分钟加速时长.
  if (info_.invite_gift_duration < 1) return QStringLiteral("邀请好友注册，双方各得奖励");
  return QStringLiteral("每成功邀请1位好友并注册，双方各得%1分钟加速时长")
      .arg(info_.invite_gift_duration);
}

void InviteViewModel::copyCode() { pages_.copy(info_.invite_code); }

void InviteViewModel::copyLink() { pages_.copy(info_.share_url); }

InviteCentreOpener::InviteCentreOpener(const AccountPages& pages, QObject* parent)
    : QObject(parent), pages_(pages) {}

QCoro::Task<> InviteCentreOpener::open(std::function<bool()> stillShown) {
  // Only this copy is used after the wait: the opener may be gone by then.
  const AccountPages pages = pages_;
  try {
    ShareInfo info = co_await pages.rewards.getShareInfo();
    if (!stillShown()) co_return;
    pages.navigator.open(Screen::InviteCentre, new InviteViewModel(pages, std::move(info)));
  } catch (...) {
    if (stillShown())
      pages.toast(QStringLiteral("获取邀请码失败：") + errorText(std::current_exception()));
  }
}

}  // namespace tavrix::client
