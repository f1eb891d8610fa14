#include "commerce/purchase_view_model.h"

#include "core/async.h"

namespace tavrix::client {
namespace {

const QString kPlansLoading = QStringLiteral("商品信息加载中，请稍后重试");

}  // namespace

PurchaseViewModel::PurchaseViewModel(QObject* parent) : QObject(parent) {
  const QString labels[] = {QStringLiteral("周卡"), QStringLiteral("月卡"), QStringLiteral("季卡"),
                            QStringLiteral("年卡")};
  for (int i = 0; i < 4; ++i) slots_[i] = new PlanSlot(labels[i], this);
  refresh();
}

void PurchaseViewModel::setSession(SessionController* session) {
  if (session_ == session) return;
  if (session_) disconnect(session_, nullptr, this, nullptr);
  session_ = session;
  if (session_) connect(session_, &SessionController::changed, this, &PurchaseViewModel::refresh);
  refresh();
  Q_EMIT sessionChanged();
}

void PurchaseViewModel::refresh() {
  const QList<Product> plans = session_ ? session_->products() : QList<Product>();
  const std::optional<Product> chosen =
      session_ ? session_->selectedProduct() : std::optional<Product>();
  for (PlanSlot* slot : slots_) slot->update(plans, chosen);
  Q_EMIT stateChanged();
}

void PurchaseViewModel::slotTapped(PlanSlot* slot) {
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
  // The view model goes with the tab's screen.
  spawnDetached(invites_->open([self = QPointer(this)] { return !self.isNull(); }));
}

}  // namespace tavrix::client
