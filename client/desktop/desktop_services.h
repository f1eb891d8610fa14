// The desktop parts of the app, built once by the app entry: the settings
// tab's DesktopIntegration, the tray link, the connect on start-up and the
// watch on the machine's sleep, which tells the context's SleepResume. It
// takes the few services it uses, not the context that owns them.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "desktop/power_watch.h"
#include "desktop/xdg_desktop_integration.h"
#include "engine/binary_messenger.h"
#include "host_link/tray_link.h"

namespace tavrix::client {

class NodeCatalog;
class Preferences;
class SleepResume;
class VpnController;

class DesktopServices : public QObject {
  Q_OBJECT

 public:
  // The services it works on, owned by the caller and outliving it.
  struct Services {
    Preferences& preferences;
    VpnController& vpn;
    NodeCatalog& catalog;
    SleepResume& sleep;
  };

  DesktopServices(Services services, engine::MessengerHandle messenger,
                  XdgDesktopIntegration::Options options = {}, QObject* parent = nullptr);
  ~DesktopServices() override;

  // What the tray's 连接 and the connect on start-up run: the home screen's
  // connect action, so that its sign-in and plan prompts apply. Until one is
  // set they connect nothing.
  void setConnectAction(std::function<void()> connect) { connect_ = std::move(connect); }

  XdgDesktopIntegration& integration() { return *integration_; }
  TrayLink& tray() { return *tray_; }
  PowerWatch& power() { return *power_; }

  // Call once the session is ready (signed in, lines loaded): connects to the
  // last line when the user asked for it and nothing is connected yet.
  // Gives whether it started a connect.
  QCoro::Task<bool> sessionReady();

 private:
  Services services_;
  std::unique_ptr<XdgDesktopIntegration> integration_;
  std::unique_ptr<TrayLink> tray_;
  std::unique_ptr<PowerWatch> power_;
  std::function<void()> connect_;
  bool autoConnectDone_ = false;
};

}  // namespace tavrix::client
