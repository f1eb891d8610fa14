// The purchase tab: the four plan cards, the invitation banner and
// "前往支付" with its checks (signed in, a plan chosen, no tunnel up).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include "screens/commerce/plan_slot.h"
#include "screens/components/screen_presence.h"
#include "screens/components/session_types.h"
#include "screens/rewards/invite_view_model.h"

namespace tavrix::client {

class PurchaseViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(tavrix::client::PlanSlot* weekly READ weekly CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::PlanSlot* monthly READ monthly CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::PlanSlot* quarterly READ quarterly CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::PlanSlot* yearly READ yearly CONSTANT FINAL)
  Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY stateChanged FINAL)

 public:
  // `invites` opens the invitation centre for the banner (none: the banner
  // does nothing).
  explicit PurchaseViewModel(SessionController& session, InviteCentreOpener* invites = nullptr,
                             QObject* parent = nullptr);

  SessionController* session() const { return session_; }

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
  // The tab's screen reports itself: the view model outlives it.
  Q_INVOKABLE void screenShown() { presence_.shown(); }
  Q_INVOKABLE void screenGone() { presence_.gone(); }

 Q_SIGNALS:
  void stateChanged();
  void toast(const QString& text);
  void showSettingsTab();
  void disconnectFirstRequested();
  // Push the payment confirmation for the chosen plan.
  void paymentConfirmRequested();

 private:
  void refresh();

  QPointer<SessionController> session_;
  QPointer<InviteCentreOpener> invites_;
  PlanSlot* slots_[4];
  ScreenPresence presence_;
};

}  // namespace tavrix::client
