// Everything the home screen decides: the connect control's look and caption,
// the strip, tip and line card texts, the connect action with the prompts that
// follow a failed attempt, the status listener and the support button.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/account_records.h"
#include "core/app_info_records.h"
#include "core/clock.h"
#include "core/node_records.h"
#include "core/vpn_status.h"
#include "screens/components/screen_presence.h"

namespace tavrix::client {

class ToastController;

class HomeViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(tavrix::client::Vpn::Status status READ status NOTIFY changed FINAL)
  Q_PROPERTY(QString caption READ caption NOTIFY captionChanged FINAL)
  Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
  Q_PROPERTY(bool tappable READ tappable NOTIFY changed FINAL)
  Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed FINAL)
  Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed FINAL)
  Q_PROPERTY(QString lineName READ lineName NOTIFY changed FINAL)
  Q_PROPERTY(QString lineLogo READ lineLogo NOTIFY changed FINAL)

 public:
  // What the screen reads; called again on every refresh.
  struct Inputs {
    std::function<VpnState()> vpn;
    std::function<std::optional<UserProfile>()> profile;
    std::function<std::optional<Node>()> selectedNode;
    std::function<QString()> notice;
    Clock* clock = nullptr;  // the connected time's and its tick's; null: the system's
  };
  // What the screen does to the rest of the application.
  struct Actions {
    std::function<QCoro::Task<>()> toggleConnection;
    std::function<QCoro::Task<>()> switchToRecommendedLine;
    std::function<QCoro::Task<bool>()> openSupportChat;  // false: the page was not opened
    std::function<void()> showPurchaseTab;
    std::function<void()> showSettingsTab;
    std::function<void()> showHomeTab;
  };

  HomeViewModel(Inputs inputs, Actions actions, ToastController& toasts, QObject* parent = nullptr);

  VpnStatus status() const { return vpn_.status; }
  QString caption() const;
  bool busy() const;
  bool tappable() const;
  QString noticeText() const;
  QString expiryText() const;
  QString lineName() const;
  QString lineLogo() const;
  bool congestionPromptOpen() const { return congestionOpen_; }
  bool ticking() const { return tick_->isActive(); }

  // The session or the catalogue changed.
  Q_INVOKABLE void refresh();
  // The VPN controller changed: the status listener.
  void vpnChanged();

  Q_INVOKABLE void connectTapped();
  // The tray's 连接 and the connect on start-up: the tap's action, on the
  // home tab so that the prompts after it can show. Nothing while a
  // connection is up or under way.
  void connectRequested();
  // The home screen reports itself: what follows an awaited step, and the
  // congestion sheet, are for the showing they started in only.
  Q_INVOKABLE void screenShown();
  Q_INVOKABLE void screenGone();
  // Whether the window is on screen (not hidden to the tray or minimised):
  // the connected time ticks only while someone can see it.
  Q_INVOKABLE void setWindowShown(bool shown);
  Q_INVOKABLE void supportTapped();
  Q_INVOKABLE void buyTapped();
  // The congestion prompt's buttons (it has closed itself already).
  Q_INVOKABLE void switchLineTapped();
  Q_INVOKABLE void continueTapped();
  Q_INVOKABLE void congestionClosed();

 signals:
  void changed();
  // The caption alone (a connected second ticking): nothing else is read again.
  void captionChanged();
  void planExpiredRequested();
  void congestionRequested();

 private:
  QCoro::Task<> connectAction();
  QCoro::Task<> support();
  void openCongestion();
  void updateTick();
  // Starts the tick again after a pause, with the caption read afresh.
  void resumeTick();

  Inputs inputs_;
  Actions actions_;
  ToastController& toasts_;
  VpnState vpn_;
  std::optional<UserProfile> profile_;
  std::optional<Node> node_;
  QString notice_;
  Clock& clock_;
  std::unique_ptr<ClockTimer> tick_;
  ScreenPresence screen_;
  bool windowShown_ = true;
  bool congestionOpen_ = false;
};

}  // namespace tavrix::client
