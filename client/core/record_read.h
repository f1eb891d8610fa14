// What the record parsers share: the object check, members by name, the
// elements of a list payload and one list parser over them.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include "core/json_read.h"

namespace tavrix::client {

// Throws PayloadTypeError naming `what` when the payload is not an object.
void requireObject(const QJsonValue& payload, const char* what);

inline QJsonValue memberOf(const QJsonValue& obj, const char* key) {
  return member(obj, QString::fromLatin1(key));
}

// Empty, or the text "null" the server writes for a missing date.
inline bool isEmptyOrNull(const QString& t) { return t.isEmpty() || t == QLatin1String("null"); }

// The object elements of an array payload; anything else gives none.
QList<QJsonValue> arrayElements(const QJsonValue& payload);

// The elements of a list payload: the payload itself when it is an array,
// else its first present member among list, records, data; elements that
// are not objects are skipped.
QList<QJsonValue> listPayload(const QJsonValue& payload);

// Each element read by the record's own fromJson, in order.
template <typename Record>
QList<Record> parseRecords(const QList<QJsonValue>& elements) {
  QList<Record> out;
  out.reserve(elements.size());
  for (const QJsonValue& e : elements) out.append(Record::fromJson(e));
  return out;
}

}  // namespace tavrix::client
