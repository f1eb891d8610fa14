// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <QString>
#include <memory>

namespace tavrix::host {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification; false when no notification service is reachable.
  virtual bool Notify(const QString& title, const QString& body) = 0;
};

// Sends to the session bus without waiting for an answer, so a missing or
// slow notification daemon never blocks the window.
std::unique_ptr<Notifier> MakeDesktopNotifier();

}  // namespace tavrix::host
