// The application-wide session state the screens observe: the signed-in
// profile, the one-line status text every start-up step and account action
// writes, the busy flag, the plans on sale and the notice. It runs the
// start-up sequence, refreshes the profile, signs out, and reacts once to a
// session the server rejected (another device signed in).
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "connection/vpn_controller.h"
#include "core/account_records.h"
#include "core/app_info_records.h"
#include "core/node_records.h"
#include "core/order_records.h"
#include "core/plan_records.h"
#include "session/vpn_link.h"

namespace tavrix::client {

class AccountService;
class CommerceService;
class NodeCatalog;
class PaymentPoller;
class Preferences;
class RewardsService;
class UrlLauncher;

// A session action that failed, carrying the text the user is shown (the
// action's failure prefix and the error, or the action's own refusal).
class SessionActionError : public std::runtime_error {
 public:
  explicit SessionActionError(const QString& text)
      : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

class SessionController : public QObject, public AccountSession {
  Q_OBJECT
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed FINAL)
  Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
  Q_PROPERTY(QString notice READ notice NOTIFY changed FINAL)
  Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed FINAL)
  Q_PROPERTY(bool guest READ guest NOTIFY changed FINAL)
  Q_PROPERTY(QString displayName READ displayName NOTIFY changed FINAL)
  Q_PROPERTY(QString planLine READ planLine NOTIFY changed FINAL)

 public:
  SessionController(Preferences& preferences, AccountService& account, CommerceService& commerce,
                    RewardsService& rewards, NodeCatalog& catalog, QObject* parent = nullptr);

  // The VPN controller is made after the session (it refreshes the profile
  // through it); until then there is no link to start and nothing to stop.
  void setVpn(VpnLink* vpn) { vpn_ = vpn; }

  // The start-up sequence: status link, session (stored, refreshed, or a new
  // guest), notice, lines and plans. Never fails: every failure ends in a
  // status text and a WARN line. A call while one runs does nothing.
  QCoro::Task<> initialize();
  // Reloads the profile from the server; failures are thrown unchanged.
  QCoro::Task<UserProfile> refreshProfile() override;
  // Signs out here and on the server, and keeps the next start from making
  // a guest account. Never fails.
  QCoro::Task<> logout();

  const std::optional<UserProfile>& profile() const { return profile_; }
  // A profile from a sign-in of any kind (or none); notifies.
  void setProfile(std::optional<UserProfile> profile);

  // The start-up and progress text. Only the session writes it: its own
  // steps and actions, and what the connection layer reports (showNotice).
  const QString& statusText() const { return statusText_; }
  void showNotice(const ConnectionNotice& notice);
  bool busy() const { return busy_; }
  void setBusy(bool busy);

  const QList<Product>& products() const { return products_; }
  const std::optional<Product>& selectedProduct() const { return selectedProduct_; }
  void selectProduct(const Product& product);

  const QString& notice() const { return notice_; }

  bool hasProfile() const { return profile_.has_value(); }
  bool guest() const { return profile_ && profile_->isGuest(); }
  QString displayName() const { return profile_ ? profile_->displayName() : QString(); }
  QString planLine() const { return UserProfile::planLine(profile_); }

  NodeCatalog& catalog() { return catalog_; }
  AccountService& account() { return account_; }
  CommerceService& commerce() { return commerce_; }

  // Account actions (session_account.cpp): each sets busy and a progress
  // text, then the success text and the new profile, or a failure text
  // ending in "：" and the error, which it also throws as a
  // SessionActionError.
  QCoro::Task<> signIn(QString account, QString password);
  QCoro::Task<> enterAsGuest();
  QCoro::Task<> registerAccount(QString email, QString password, QString inviteCode);
  QCoro::Task<> signInWithCode(QString account, QString codeId, QString code,
                               std::optional<QString> countryCode);

  // Buying a plan (session_payment.cpp): creates the order, opens its
  // payment page through the launcher and polls the order to its end; the
  // progress and the outcome go to statusText. Returns the text that says
  // the page is open; a refusal or failure is thrown as a SessionActionError
  // with its text. The poll's later outcome only reaches statusText.
  QCoro::Task<QString> startPayment(PayChannel channel, Product product);
  void setUrlLauncher(UrlLauncher* launcher) { urlLauncher_ = launcher; }
  PaymentPoller& paymentPoller();
  // Whether a tunnel is up, and taking it down, for the screens that must
  // not send the user to a payment page through it.
  bool vpnConnected() const { return vpn_ && vpn_->isConnected(); }
  QCoro::Task<> disconnectVpn();

 Q_SIGNALS:
  void changed();

 private:
  // Steps of initialize.
  QCoro::Task<> startStatusLink();
  QCoro::Task<bool> restoreSession();  // true when another device took the session
  QCoro::Task<> replaceRejectedProfile(std::exception_ptr refreshFailure);
  struct PendingGroups;
  QCoro::Task<> loadNodes(std::shared_ptr<PendingGroups> groups);
  QCoro::Task<> loadPlans();
  QCoro::Task<> refreshNotice();

  struct ActionTexts;
  QCoro::Task<> runAccountAction(ActionTexts texts,
                                 std::function<QCoro::Task<UserProfile>()> action);
  void onPaymentSettled(const QString& status);

  void setStatusText(const QString& text);
  // The same without a notification, for a text that changes together with
  // something else that notifies.
  void writeStatusText(const QString& text);
  // Sets the status text of a start-up step and logs it.
  void step(const QString& text);
  void onSessionExpired();
  QCoro::Task<> invalidateSession();

  Preferences& preferences_;
  AccountService& account_;
  CommerceService& commerce_;
  RewardsService& rewards_;
  NodeCatalog& catalog_;
  VpnLink* vpn_ = nullptr;
  UrlLauncher* urlLauncher_ = nullptr;
  PaymentPoller* paymentPoller_ = nullptr;  // a child, made on first use

  std::optional<UserProfile> profile_;
  QString statusText_;
  // Counts the status text's changes: a step clears its text only if no
  // other text came since.
  quint64 statusSeq_ = 0;
  bool busy_ = false;
  QList<Product> products_;
  std::optional<Product> selectedProduct_;
  QString notice_;
  bool initializing_ = false;
  bool invalidating_ = false;
  // The loss of the current session was handled; later rejections of the
  // same (already cleared) session are echoes of it.
  bool lossHandled_ = false;
};

}  // namespace tavrix::client
