// What the settings tab asks of the desktop around the client: starting with
// the user's session, connecting on start-up, and exporting the logs.
#pragma once

namespace tavrix::client {

class DesktopIntegration {
 public:
  virtual ~DesktopIntegration() = default;
  virtual bool autostartEnabled() = 0;
  virtual void setAutostartEnabled(bool enabled) = 0;
  virtual bool autoConnectEnabled() = 0;
  virtual void setAutoConnectEnabled(bool enabled) = 0;
  // Saves the logs where the user can find them (the implementation tells
  // the user where).
  virtual void exportLogs() = 0;
};

}  // namespace tavrix::client
