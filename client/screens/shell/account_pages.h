// What every settings and rewards view model works with, handed down from
// the settings tab to the pages it opens.
#pragma once

#include <QString>
#include <functional>

namespace tavrix::client {

class AccountCalls;
class DesktopIntegration;
class Navigation;
class Preferences;
class RewardsService;
class SessionController;
class ToastController;

struct AccountPages {
  SessionController& session;
  RewardsService& rewards;
  AccountCalls& calls;
  Preferences& preferences;  // this device's UUID
  ToastController& toasts;
  Navigation& navigator;
  std::function<void(const QString&)> setClipboard;  // empty: the system clipboard
  DesktopIntegration* desktop = nullptr;
  QString apiBaseUrl;
  QString environmentName;  // empty: the build's

  void toast(const QString& text) const;
  // Copies a trimmed non-empty text and shows "已复制"; otherwise
  // "暂无可复制内容". `copied` replaces "已复制" when given.
  void copy(const QString& text, const QString& copied = {}) const;
};

}  // namespace tavrix::client
