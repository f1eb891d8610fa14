// The rules of the application frame: the start-up gate with its agreement
// question, the selected tab of the root screen, and the agreement's links.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace tavrix::client {

class ShellViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // 0 主页, 1 购买, 2 设置.
  Q_PROPERTY(int tab READ tab NOTIFY tabChanged FINAL)
  // False shows the start-up spinner; true shows the root screen.
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)

 public:
  enum Tab { Home = 0, Purchase = 1, Settings = 2 };
  Q_ENUM(Tab)

  // What the frame does to the rest of the application.
  struct Actions {
    std::function<QCoro::Task<bool>()> agreementAccepted;  // the stored "is_agreement"
    std::function<QCoro::Task<>()> storeAgreement;
    std::function<void()> startSession;    // the start-up sequence, not awaited
    std::function<void()> refreshProfile;  // in the background; failures ignored
    std::function<QCoro::Task<bool>(QUrl)> openUrl;  // the system browser
    std::function<void()> quit;
    QString webBaseUrl;  // where the agreement's pages live
  };

  explicit ShellViewModel(Actions actions, QObject* parent = nullptr);

  int tab() const { return tab_; }
  bool ready() const { return ready_; }

  // Tapping a tab or a screen's callback. Entering 设置 refreshes the profile.
  Q_INVOKABLE void selectTab(int tab);

  // The gate's first frame is on screen: ready at once after an earlier
  // "同意并继续", else agreementRequested.
  Q_INVOKABLE void gateShown();
  Q_INVOKABLE void acceptAgreement();
  Q_INVOKABLE void declineAgreement();
  Q_INVOKABLE void openUserAgreement();
  Q_INVOKABLE void openPrivacyPolicy();

  QUrl userAgreementUrl() const;
  QUrl privacyPolicyUrl() const;

 signals:
  void tabChanged();
  void readyChanged();
  void agreementRequested();

 private:
  QCoro::Task<> checkAgreement();
  QCoro::Task<> storeAndEnter();
  QCoro::Task<> open(QUrl url);
  void enter();

  Actions actions_;
  int tab_ = Home;
  bool ready_ = false;
  bool gateChecked_ = false;
};

}  // namespace tavrix::client
