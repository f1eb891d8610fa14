// Lenient readers for server JSON: numbers may arrive as text and the
// reverse, absent and null members are alike, and no reader ever fails.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace tavrix::client {

// Named values in the caller's order (form fields, telemetry event fields).
using Fields = std::vector<std::pair<QString, QJsonValue>>;

inline bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// A member of an object; absent when `v` is not an object.
QJsonValue member(const QJsonValue& v, const QString& key);
// The first of `keys` present (not absent) in `v`; absent when none is.
QJsonValue firstPresent(const QJsonValue& v, std::initializer_list<QString> keys);

// The value's text form: text as is, whole numbers without a fraction, other
// numbers in their shortest exact form, "true"/"false", "null", compact JSON
// for lists and maps.
QString textForm(const QJsonValue& v);
// Type name used in request summaries: String, int, double, bool, Null, List, Map.
QString jsonTypeName(const QJsonValue& v);

// text: absent gives ""; the text "null" also gives "". No trimming.
QString readText(const QJsonValue& v);
// plain text: absent gives ""; otherwise the text form ("null" stays).
QString readPlainText(const QJsonValue& v);
// integer: integers unchanged, reals truncated toward zero, decimal text
// parsed; anything else gives `fallback`.
qint64 readInt(const QJsonValue& v, qint64 fallback = 0);
std::optional<qint64> readOptInt(const QJsonValue& v);
// real: finite numbers unchanged, decimal text parsed, anything else
// (including infinities and NaN) 0.
double readReal(const QJsonValue& v);
// flag: booleans unchanged, numbers true unless 0, text true for "true"/"1"
// (trimmed, any case), anything else false.
bool readFlag(const QJsonValue& v);
// The first value whose trimmed text form is non-empty (that trimmed text).
QString firstNonEmpty(std::initializer_list<QJsonValue> values);

// Decodes a JSON document of any top-level kind (object, array, text, number,
// true/false/null). Throws std::runtime_error when the text is not JSON.
QJsonValue parseJsonValue(const QByteArray& utf8);
// Compact JSON text of one value of any kind.
QString toJsonText(const QJsonValue& v);

}  // namespace tavrix::client
