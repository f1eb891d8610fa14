/*
 * Connects the app to the host's tray over two method channels. Outbound, pushStatus reads the VPN
 * state through the injected callback and sends its status name and message. It runs by itself
 * once after start-up and otherwise only when the owner calls it. Inbound, tray menu calls are
 * routed to the injected callbacks. Each successful reply holding a map is kept as the last tray
 * state and announced by trayStateChanged. Reply callbacks hold only a weak reference to a flag
 * the object owns, so replies after destruction are ignored.
 */
#include "host_link/tray_link.h"

#include <QJsonArray>
#include <QTimer>

#include "core/app_logger.h"
#include "core/async.h"
#include "tavrix/host_contract.h"

namespace tavrix::client {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace tray = contract::tray;
namespace tray_actions = contract::tray_actions;

// Lists and maps are converted recursively, and any kind not matched here becomes JSON null, so
// the conversion never fails. For example, a map {"a": 1} becomes the object {"a": 1}.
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

TrayLink::TrayLink(engine::MessengerHandle messenger, std::function<VpnState()> state,
                   Actions actions, QObject* parent)
    : QObject(parent),
      state_(std::move(state)),
      actions_(std::move(actions)),
      tray_(messenger, tray::kChannel),
      actionsChannel_(messenger, tray_actions::kChannel) {
  actionsChannel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        std::function<void()>* action = nullptr;
        if (call.method == tray_actions::kConnect) action = &actions_.connect;
        if (call.method == tray_actions::kDisconnect) action = &actions_.disconnect;
        if (call.method == tray_actions::kExportLogs) action = &actions_.exportLogs;
        // An unrecognised method gets NotImplemented. A recognised one with no callback set is
        // acknowledged but does nothing.
        if (action == nullptr) {
          result->NotImplemented();
          return;
        }
        AppLogger::info(QStringLiteral("Tray action: ") + QString::fromStdString(call.method));
        result->Success();
        if (*action) runGuarded(*action);
        // The host's state names the action just taken.
        tray_.InvokeMethod(tray::kState, EncodableValue(),
                           [this, alive = std::weak_ptr<bool>(alive_)](engine::MethodReply reply) {
                             if (!alive.expired()) keep(reply);
                           });
      });
  // The host adds its tray once the app's entry has returned.
  QTimer::singleShot(0, this, &TrayLink::pushStatus);
}

TrayLink::~TrayLink() { *alive_ = false; }

void TrayLink::pushStatus() {
  // The state is read at send time, so a push made after several changes reports only the latest
  // one.
  const VpnState state = state_();
  EncodableMap args{{tray::kStatusKey, statusName(state.status).toStdString()},
                    {tray::kMessageKey, state.message.toStdString()}};
  tray_.InvokeMethod(tray::kSetStatus, EncodableValue(std::move(args)),
                     [this, alive = std::weak_ptr<bool>(alive_)](engine::MethodReply reply) {
                       if (!alive.expired()) keep(reply);
                     });
}

void TrayLink::keep(const engine::MethodReply& reply) {
  // A failed reply or an answer that is not a map leaves the previous tray state unchanged and
  // emits nothing.
  if (!reply.IsSuccess()) return;
  const QJsonValue json = toJson(reply.value);
  if (!json.isObject()) return;
  trayState_ = json.toObject();
  Q_EMIT trayStateChanged();
}

}  // namespace tavrix::client
