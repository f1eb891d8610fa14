// The desktop parts of the app, built once by the app entry: the settings
// tab's DesktopIntegration, the tray link, the connect on start-up and the
// watch on the machine's sleep, which tells the context's SleepResume.
#pragma once

#include <QObject>
#include <memory>

#include "desktop/power_watch.h"
#include "desktop/tray_link.h"
#include "desktop/xdg_desktop_integration.h"
#include "engine/binary_messenger.h"

namespace tavrix::client {

class AppContext;

class DesktopServices : public QObject {
  Q_OBJECT

 public:
  DesktopServices(AppContext& context, engine::MessengerHandle messenger,
                  XdgDesktopIntegration::Options options = {}, QObject* parent = nullptr);
  ~DesktopServices() override;

  XdgDesktopIntegration& integration() { return *integration_; }
  TrayLink& tray() { return *tray_; }
  PowerWatch& power() { return *power_; }

  // Call once the session is ready (signed in, lines loaded): connects to the
  // last line when the user asked for it and nothing is connected yet.
  // Gives whether it started a connect.
  QCoro::Task<bool> sessionReady();

 private:
  AppContext& context_;
  std::unique_ptr<XdgDesktopIntegration> integration_;
  std::unique_ptr<TrayLink> tray_;
  std::unique_ptr<PowerWatch> power_;
  bool autoConnectDone_ = false;
};

}  // namespace tavrix::client
