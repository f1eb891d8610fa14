// The signed-in devices: the allowance, this device, and the list with its
// states loading → list, empty or failed; unbinding any device but this one.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include "core/device_records.h"
#include "screens/components/row_list_model.h"
#include "screens/shell/account_pages.h"

namespace tavrix::client {

// One signed-in device as its card shows it.
struct DeviceInfo {
  Q_GADGET
  QML_VALUE_TYPE(deviceInfo)
  Q_PROPERTY(QString uuid MEMBER uuid FINAL)
  Q_PROPERTY(QString name MEMBER name FINAL)
  // May be empty.
  Q_PROPERTY(QString detail MEMBER detail FINAL)
  // This device: never unbound.
  Q_PROPERTY(bool current MEMBER current FINAL)

 public:
  QString uuid;
  QString name;
  QString detail;
  bool current = false;

  bool operator==(const DeviceInfo&) const = default;
};

class DevicesViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings tab")
  Q_PROPERTY(QString allowance READ allowance NOTIFY changed FINAL)
  Q_PROPERTY(QString deviceUuid READ deviceUuid CONSTANT FINAL)
  Q_PROPERTY(State state READ state NOTIFY changed FINAL)
  Q_PROPERTY(QString failureText READ failureText NOTIFY changed FINAL)
  // One DeviceInfo per device, its properties the roles; empty unless the
  // state is List.
  Q_PROPERTY(tavrix::client::RowListModel* devices READ devices CONSTANT FINAL)

 public:
  enum class State {
    Loading,  // a listDevices request is running
    List,     // at least one device
    Empty,    // the server knows no device
    Failed,   // the list could not be loaded
  };
  Q_ENUM(State)

  // Starts loading right away.
  DevicesViewModel(const AccountPages& pages, QString deviceUuid, QObject* parent = nullptr);

  QString allowance() const;
  QString deviceUuid() const { return deviceUuid_; }
  State state() const { return state_; }
  QString failureText() const { return failureText_; }
  RowListModel* devices() { return &rows_; }
  const QList<DeviceInfo>& deviceRows() const { return rows_.rows(); }

  Q_INVOKABLE void reload();
  Q_INVOKABLE void unbindTapped(const QString& uuid);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> load();
  QCoro::Task<> unbind(DeviceRecord device);
  void showDevices(QList<DeviceRecord> devices);

  AccountPages pages_;
  QString deviceUuid_;
  State state_ = State::Loading;
  QString failureText_;
  QList<DeviceRecord> devices_;
  int generation_ = 0;  // only the latest load writes its answer
  RowList<DeviceInfo> rows_{
      [](const DeviceInfo& a, const DeviceInfo& b) { return a.uuid == b.uuid; }};
};

}  // namespace tavrix::client
