// The devices signed in to the account, read leniently, and their texts.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

namespace tavrix::client {

struct DeviceRecord {
  QString uuid;
  QString brand;
  QString oem;
  qint64 create_time = 0;  // Unix time, seconds or milliseconds
  qint64 version = 0;
  QString ip;

  static DeviceRecord fromJson(const QJsonValue& element);
  static QList<DeviceRecord> listFromJson(const QJsonValue& payload);

  QString name() const;
  QString timeText() const;
  QString detailLine() const;
  bool isCurrent(const QString& deviceUuid) const;
};

}  // namespace tavrix::client
