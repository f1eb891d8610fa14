/*
 * Loads the account's devices and shows them through a row model, moving state_ from Loading to
 * List, Empty or Failed. Each load takes a generation number and writes its answer only if no
 * later reload has started. This keeps a slow earlier answer from overwriting a newer one.
 * Unbinding confirms first, calls the service and then reloads. The device matching deviceUuid_ is
 * never unbound.
 */
#include "screens/settings/devices_view_model.h"

#include <QPointer>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "screens/shell/account_calls.h"
#include "screens/shell/navigation.h"
#include "session/session_controller.h"

namespace tavrix::client {

DevicesViewModel::DevicesViewModel(const AccountPages& pages, QString deviceUuid, QObject* parent)
    : QObject(parent), pages_(pages), deviceUuid_(std::move(deviceUuid)) {
  rows_.setParent(this);
  // Session changes re-emit changed, so allowance is read again when the profile changes.
  connect(&pages_.session, &SessionController::changed, this, &DevicesViewModel::changed);
  reload();
}

QString DevicesViewModel::allowance() const {
  const auto& profile = pages_.session.profile();
  // Without a profile the allowance shows 0.
  return QString::number(profile ? profile->device_num : 0) + QStringLiteral(" 台");
}

void DevicesViewModel::showDevices(QList<DeviceRecord> devices) {
  devices_ = std::move(devices);
  QList<DeviceInfo> rows;
  for (const DeviceRecord& d : devices_)
    rows.append({d.uuid, d.name(), d.detailLine(), d.isCurrent(deviceUuid_)});
  rows_.setRows(std::move(rows));
}

void DevicesViewModel::reload() {
  state_ = State::Loading;
  // Clears the rows before the request, so the list is empty while Loading.
  showDevices({});
  failureText_.clear();
  Q_EMIT changed();
  spawnDetached(load());
}

QCoro::Task<> DevicesViewModel::load() {
  QPointer self(this);
  const int generation = ++generation_;
  try {
    QList<DeviceRecord> list = co_await pages_.calls.listDevices();
    // For example, with two reloads the first load takes 1 and the second takes 2. When the first
    // answer arrives generation_ is 2, so that answer is dropped.
    if (!self || generation != generation_) co_return;
    showDevices(std::move(list));
    state_ = devices_.isEmpty() ? State::Empty : State::List;
  } catch (...) {
    // The text is read before the check, while the exception is still current.
    const QString error = errorText(std::current_exception());
    if (!self || generation != generation_) co_return;
    failureText_ = QStringLiteral("获取设备列表失败：") + error;
    state_ = State::Failed;
  }
  Q_EMIT changed();
}

void DevicesViewModel::unbindTapped(const QString& uuid) {
  for (const DeviceRecord& d : devices_) {
    if (d.uuid != uuid) continue;
    // Matches by uuid against the last shown list. An unknown uuid does nothing.
    if (d.isCurrent(deviceUuid_)) return;  // this device is never unbound
    spawnDetached(unbind(d));
    return;
  }
}

QCoro::Task<> DevicesViewModel::unbind(DeviceRecord device) {
  QPointer self(this);
  const AccountPages pages = pages_;
  QString question =
      QStringLiteral("确认解绑 ") + device.name() + QStringLiteral("？解绑后该设备需要重新登录。");
  const bool yes = co_await confirm(pages.navigator, QStringLiteral("解绑设备"),
                                    std::move(question), QStringLiteral("解绑"), false);
  if (!yes || !self) co_return;
  try {
    co_await pages.calls.unbindDevice(device.uuid);
    if (!self) co_return;
    pages.toast(QStringLiteral("设备已解绑"));
    // Reloads from the server instead of removing the row locally, and goes through Loading again.
    reload();
  } catch (...) {
    pages.toast(QStringLiteral("解绑失败：") + errorText(std::current_exception()));
  }
}

}  // namespace tavrix::client
