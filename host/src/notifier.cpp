/*
 * Sends desktop notifications as fire-and-forget D-Bus calls to the freedesktop notification
 * service on the session bus.
 */
#include "notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tavrix::host {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

class DesktopNotifier : public Notifier {
 public:
  bool Notify(const QString& title, const QString& body) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // replaces_id 0 asks for a new notification, and timeout -1 leaves the display time to the
    // server.
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, timeout
    call << QStringLiteral("Tavrix加速器") << static_cast<uint>(0) << QStringLiteral("tavrix")
         << title << body << QStringList() << QVariantMap() << static_cast<int>(-1);
    // send queues the call without waiting for a reply, so true means it was queued, not that it
    // was shown.
    return bus.send(call);
  }
};

}  // namespace

std::unique_ptr<Notifier> MakeDesktopNotifier() { return std::make_unique<DesktopNotifier>(); }

}  // namespace tavrix::host
