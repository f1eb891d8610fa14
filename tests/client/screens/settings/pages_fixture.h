// The settings and rewards view models over a client against the simulator:
// a navigator that records the pages and dialogs opened (and answers
// confirmations as told), the toasts shown and the clipboard.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/desktop_integration.h"
#include "rewards_fixture.h"
#include "screens/components/toast_controller.h"
#include "screens/shell/account_calls.h"
#include "screens/shell/account_pages.h"
#include "screens/shell/navigation.h"

namespace rewards_test {

class FakeNavigator : public tavrix::client::Navigation {
 public:
  struct Shown {
    QString name;
    QPointer<QObject> vm;
  };
  // Records the screen by its file ("rewards/OrdersScreen").
  void open(tavrix::client::Screen screen, QObject* viewModel) override;
  void close(QObject* viewModel) override;
  void closeToRoot() override;
  void showSignIn() override { ++signIns; }
  void showPurchaseTab() override { ++purchaseTabs; }
  void askConfirm(tavrix::client::ConfirmRequest* request) override;

  // The view model of the last page or dialog called `name` still shown.
  template <typename T>
  T* shown(const QString& name) const {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->name == name && it->vm) return qobject_cast<T*>(it->vm.data());
    return nullptr;
  }
  QStringList names() const;

  std::vector<Shown> stack;   // pages and dialogs in the order opened
  QList<bool> answers;        // the answers to the next confirmations (no when none is left)
  QStringList confirmations;  // "title|text|button|danger"
  int toRoot = 0;
  int signIns = 0;
  int purchaseTabs = 0;
};

class FakeDesktop : public tavrix::client::DesktopIntegration {
 public:
  bool autostartEnabled() const override { return autostart; }
  void setAutostartEnabled(bool enabled) override { autostart = enabled; }
  bool autoConnectEnabled() const override { return autoConnect; }
  void setAutoConnectEnabled(bool enabled) override { autoConnect = enabled; }
  void exportLogs() override { ++exports; }
  bool autostart = false;
  bool autoConnect = true;
  int exports = 0;
};

struct Pages {
  Pages();
  QStringList toasts() const { return toastTexts; }
  QString lastToast() const { return toastTexts.isEmpty() ? QString() : toastTexts.last(); }
  // Requests to `path` the simulator has seen since the last reset.
  int requestCount(const std::string& path);
  // Waits until a toast is shown or `predicate` holds.
  bool waitForToast(int count = 1);

  RewardsClient client;
  tavrix::client::ApiAccountCalls calls{*client.account, *client.commerce};
  tavrix::client::ToastController toastController;
  FakeNavigator navigator;
  FakeDesktop desktop;
  QStringList clipboard;
  QStringList toastTexts;
  tavrix::client::AccountPages pages;
};

}  // namespace rewards_test
