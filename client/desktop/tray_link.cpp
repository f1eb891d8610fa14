/*
 * Connects the app to the host's tray over two method channels. Outbound, every stateChanged from
 * the VPN controller, plus one call deferred past start-up, sends the current status name and
 * message. Inbound, tray menu calls are routed to the injected connect, disconnect or export-logs
 * callbacks. Each successful host reply holding a map is converted to JSON, kept as the last tray
 * state and announced by trayStateChanged. Reply callbacks hold only a weak reference to a flag
 * the object owns, so a reply that arrives after destruction is dropped instead of touching freed
 * members.
 */
#include "desktop/tray_link.h"

#include <QJsonArray>
#include <QTimer>

#include "connection/vpn_controller.h"
#include "core/app_logger.h"
#include "core/async.h"

namespace tavrix::client {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// Alternatives are tested in a fixed order. Any value IntegerValue accepts becomes a 64-bit JSON
// number, and lists and maps are converted recursively. Any other kind, null included, becomes
// JSON null, so the conversion never fails; for example a list [true, 3] becomes the array [true,
// 3].
QJsonValue toJson(const EncodableValue& value) {
  if (const auto* b = value.GetIf<bool>()) return *b;
  if (auto i = value.IntegerValue()) return static_cast<qint64>(*i);
  if (const auto* d = value.GetIf<double>()) return *d;
  if (const auto* s = value.GetIf<std::string>()) return QString::fromStdString(*s);
  if (const auto* list = value.GetIf<EncodableList>()) {
    QJsonArray array;
    for (const EncodableValue& item : *list) array.append(toJson(item));
    return array;
  }
  if (const auto* map = value.GetIf<EncodableMap>()) {
    QJsonObject object;
    for (const auto& [key, item] : *map) object.insert(QString::fromStdString(key), toJson(item));
    return object;
  }
  return QJsonValue::Null;
}

TrayLink::TrayLink(engine::MessengerHandle messenger, VpnController& vpn, Actions actions,
                   QObject* parent)
    : QObject(parent),
      vpn_(vpn),
      actions_(std::move(actions)),
      tray_(messenger, "tavrix/tray"),
      actionsChannel_(messenger, "tavrix/tray_actions") {
  actionsChannel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        // An unknown method leaves action null and is answered NotImplemented. A known method
        // whose callback is empty is still answered Success but runs nothing.
        std::function<void()>* action = nullptr;
        if (call.method == "connect") action = &actions_.connect;
        if (call.method == "disconnect") action = &actions_.disconnect;
        if (call.method == "exportLogs") action = &actions_.exportLogs;
        if (action == nullptr) {
          result->NotImplemented();
          return;
        }
        AppLogger::info(QStringLiteral("Tray action: ") + QString::fromStdString(call.method));
        // The host gets its answer before the action runs, so the reply never waits on the action.
        result->Success();
        if (*action) runGuarded(*action);
        // The host's state names the action just taken.
        tray_.InvokeMethod("state", EncodableValue(),
                           [this, alive = std::weak_ptr<bool>(alive_)](engine::MethodReply reply) {
                             if (!alive.expired()) keep(reply);
                           });
      });
  // The answer to each setStatus call also refreshes the kept tray state through keep.
  QObject::connect(&vpn_, &VpnController::stateChanged, this, &TrayLink::pushStatus);
  // The host adds its tray once the app's entry has returned.
  QTimer::singleShot(0, this, &TrayLink::pushStatus);
}

TrayLink::~TrayLink() { *alive_ = false; }

void TrayLink::pushStatus() {
  EncodableMap args{{"status", statusName(vpn_.status()).toStdString()},
                    {"message", vpn_.message().toStdString()}};
  tray_.InvokeMethod("setStatus", EncodableValue(std::move(args)),
                     [this, alive = std::weak_ptr<bool>(alive_)](engine::MethodReply reply) {
                       if (!alive.expired()) keep(reply);
                     });
}

void TrayLink::keep(const engine::MethodReply& reply) {
  if (!reply.IsSuccess()) return;
  const QJsonValue json = toJson(reply.value);
  if (!json.isObject()) return;
  state_ = json.toObject();
  Q_EMIT trayStateChanged();
}

}  // namespace tavrix::client
