/*
 * Backs the purchase tab. Four PlanSlot children, labelled 周卡 through 年卡, are refreshed from the
 * session's products and chosen product on every session change. Tapping a filled card makes its
 * plan the session's choice. payTapped checks sign-in, a chosen plan and the tunnel in that order
 * before asking for the payment confirmation, possibly after a disconnect.
 */
#include "commerce/purchase_view_model.h"

#include "core/async.h"

namespace tavrix::client {
namespace {

const QString kPlansLoading = QStringLiteral("商品信息加载中，请稍后重试");

}  // namespace

PurchaseViewModel::PurchaseViewModel(SessionController& session, InviteCentreOpener* invites,
                                     QObject* parent)
    : QObject(parent), session_(&session), invites_(invites) {
  const QString labels[] = {QStringLiteral("周卡"), QStringLiteral("月卡"), QStringLiteral("季卡"),
                            QStringLiteral("年卡")};
  // The order matters: weekly() through yearly() read indices 0 to 3.
  for (int i = 0; i < 4; ++i) slots_[i] = new PlanSlot(labels[i], this);
  connect(&session, &SessionController::changed, this, &PurchaseViewModel::refresh);
  refresh();
}

void PurchaseViewModel::refresh() {
  const QList<Product> plans = session_ ? session_->products() : QList<Product>();
  const std::optional<Product> chosen =
      session_ ? session_->selectedProduct() : std::optional<Product>();
  for (PlanSlot* slot : slots_) slot->update(plans, chosen);
  Q_EMIT stateChanged();
}

void PurchaseViewModel::slotTapped(PlanSlot* slot) {
  // A card with no matching plan is treated as products still loading: the toast asks the user to
  // retry, and nothing is selected.
  if (!slot || !slot->plan()) {
    Q_EMIT toast(kPlansLoading);
    return;
  }
  if (session_) session_->selectProduct(*slot->plan());
}

void PurchaseViewModel::payTapped() {
  if (!session_) return;
  const auto& profile = session_->profile();
  if (!profile || !profile->isSignedIn()) {
    Q_EMIT toast(QStringLiteral("请先注册或者登录账号"));
    Q_EMIT showSettingsTab();
    return;
  }
  if (!session_->selectedProduct()) {
    Q_EMIT toast(kPlansLoading);
    return;
  }
  if (session_->vpnConnected()) {
    Q_EMIT disconnectFirstRequested();
    return;
  }
  Q_EMIT paymentConfirmRequested();
}

void PurchaseViewModel::disconnectConfirmed() { spawnDetached(disconnectThenConfirm()); }

QCoro::Task<> PurchaseViewModel::disconnectThenConfirm() {
  if (!session_) co_return;
  QPointer self(this);
  co_await session_->disconnectVpn();
  if (self) Q_EMIT paymentConfirmRequested();
}

void PurchaseViewModel::inviteTapped() {
  if (!invites_) return;
  // The centre opens only over the showing of the tab it was asked from.
  spawnDetached(invites_->open([self = QPointer(this), ticket = presence_.ticket()] {
    return self && self->presence_.stillShown(ticket);
  }));
}

}  // namespace tavrix::client
