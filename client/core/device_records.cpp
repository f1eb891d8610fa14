/*
 * Turns one element of the device list into a DeviceRecord and derives the texts shown for it: a
 * display name, a local time and a detail line joined with a middle dot. Reading goes through the
 * lenient readers, so missing members leave empty text or zero.
 */
#include "core/device_records.h"

#include <QDateTime>
#include <QStringList>

#include "core/record_read.h"

namespace tavrix::client {

namespace {
const QString kDot = QStringLiteral(" · ");
}  // namespace

DeviceRecord DeviceRecord::fromJson(const QJsonValue& e) {
  DeviceRecord d;
  d.uuid = readPlainText(memberOf(e, "uuid"));
  d.brand = readPlainText(memberOf(e, "brand"));
  d.oem = readPlainText(memberOf(e, "oem"));
  d.create_time = readInt(memberOf(e, "create_time"));
  d.version = readInt(memberOf(e, "version"));
  d.ip = readPlainText(memberOf(e, "ip"));
  return d;
}

QList<DeviceRecord> DeviceRecord::listFromJson(const QJsonValue& payload) {
  return parseRecords<DeviceRecord>(listPayload(payload));
}

QString DeviceRecord::name() const {
  // Takes the first of brand, oem and uuid that is not blank and returns it trimmed; if all are
  // blank, the fixed fallback label is returned.
  for (const QString* s : {&brand, &oem, &uuid}) {
    if (!s->trimmed().isEmpty()) return s->trimmed();
  }
  return QStringLiteral("未知设备");
}

QString DeviceRecord::timeText() const {
  if (create_time < 1) return {};
  // Values below 10^10 are taken as seconds, so 1700000000 becomes 1700000000000 ms; a value
  // already in milliseconds is used unchanged.
  const qint64 ms = create_time < 10000000000LL ? create_time * 1000 : create_time;
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(
      QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString DeviceRecord::detailLine() const {
  QStringList items;
  if (!oem.trimmed().isEmpty()) items << oem.trimmed();
  if (!ip.trimmed().isEmpty()) items << ip.trimmed();
  if (version > 0) items << QStringLiteral("v") + QString::number(version);
  const QString t = timeText();
  if (!t.isEmpty()) items << t;
  // Empty parts are left out, so oem "X" with version 3 and nothing else gives "X · v3"; with no
  // parts at all the result is empty.
  return items.join(kDot);
}

bool DeviceRecord::isCurrent(const QString& deviceUuid) const {
  // Both sides are trimmed before comparing, so " abc" matches "abc"; a blank uuid matches a blank
  // deviceUuid.
  return uuid.trimmed() == deviceUuid.trimmed();
}

}  // namespace tavrix::client
