// The purchase tab: the four plan cards, the invitation banner and
// "前往支付" with its checks (signed in, a plan chosen, no tunnel up).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include "commerce/plan_slot.h"
#include "components/session_types.h"
#include "rewards/invite_view_model.h"

namespace tavrix::client {

class PurchaseViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavrix::client::SessionController* session READ session WRITE setSession NOTIFY
                 sessionChanged FINAL)
  Q_PROPERTY(tavrix::client::PlanSlot* weekly READ weekly CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::PlanSlot* monthly READ monthly CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::PlanSlot* quarterly READ quarterly CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::PlanSlot* yearly READ yearly CONSTANT FINAL)
  Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY stateChanged FINAL)
  // Opens the invitation centre for the banner.
  Q_PROPERTY(tavrix::client::InviteCentreOpener* invites READ invites WRITE setInvites NOTIFY
                 invitesChanged FINAL)

 public:
  explicit PurchaseViewModel(QObject* parent = nullptr);

  SessionController* session() const { return session_; }
  void setSession(SessionController* session);

  InviteCentreOpener* invites() const { return invites_; }
  void setInvites(InviteCentreOpener* invites) {
    if (invites_ == invites) return;
    invites_ = invites;
    Q_EMIT invitesChanged();
  }

  PlanSlot* weekly() const { return slots_[0]; }
  PlanSlot* monthly() const { return slots_[1]; }
  PlanSlot* quarterly() const { return slots_[2]; }
  PlanSlot* yearly() const { return slots_[3]; }
  bool payEnabled() const { return !session_ || !session_->busy(); }

  Q_INVOKABLE void slotTapped(tavrix::client::PlanSlot* slot);
  Q_INVOKABLE void payTapped();
  // "关闭VPN" in the disconnect prompt: the tunnel goes down, then the
  // payment confirmation opens.
  Q_INVOKABLE void disconnectConfirmed();
  QCoro::Task<> disconnectThenConfirm();
  // The invitation banner: the invite centre opens once its data is in,
  // while this tab is still shown.
  Q_INVOKABLE void inviteTapped();

 Q_SIGNALS:
  void sessionChanged();
  void stateChanged();
  void toast(const QString& text);
  void showSettingsTab();
  void disconnectFirstRequested();
  // Push the payment confirmation for the chosen plan.
  void paymentConfirmRequested();
  void invitesChanged();

 private:
  void refresh();

  QPointer<SessionController> session_;
  QPointer<InviteCentreOpener> invites_;
  PlanSlot* slots_[4];
};

}  // namespace tavrix::client
