// The desktop's side of the settings tab: start at login, connect on start-up
// to the last line, and exporting the logs for support.
#pragma once

namespace tavrix::client {

class DesktopIntegration {
 public:
  virtual ~DesktopIntegration() = default;

  // Whether the client starts when the user logs in.
  virtual bool autostartEnabled() const = 0;
  virtual void setAutostartEnabled(bool enabled) = 0;

  // Whether the client connects to the last line once the session is ready.
  virtual bool autoConnectEnabled() const = 0;
  virtual void setAutoConnectEnabled(bool enabled) = 0;

  // Lets the user pick a file and writes the log archive there.
  virtual void exportLogs() = 0;
};

}  // namespace tavrix::client
