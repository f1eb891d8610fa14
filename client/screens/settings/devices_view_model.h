// The signed-in devices: the allowance, this device, and the list with its
// states loading → list, empty or failed; unbinding any device but this one.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>

#include "core/device_records.h"
#include "screens/settings/account_pages.h"

namespace tavrix::client {

class DevicesViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings tab")
  Q_PROPERTY(QString allowance READ allowance NOTIFY changed FINAL)
  Q_PROPERTY(QString deviceUuid READ deviceUuid CONSTANT FINAL)
  Q_PROPERTY(State state READ state NOTIFY changed FINAL)
  Q_PROPERTY(QString failureText READ failureText NOTIFY changed FINAL)
  // uuid, name, detail (may be empty), current.
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed FINAL)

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
  QVariantList devices() const;

  Q_INVOKABLE void reload();
  Q_INVOKABLE void unbindTapped(const QString& uuid);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> load();
  QCoro::Task<> unbind(DeviceRecord device);

  AccountPages pages_;
  QString deviceUuid_;
  State state_ = State::Loading;
  QString failureText_;
  QList<DeviceRecord> devices_;
  int generation_ = 0;  // only the latest load writes its answer
};

}  // namespace tavrix::client
