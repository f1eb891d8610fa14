/*
 * Lenient conversions from QJsonValue to text, integers, reals and flags, plus JSON decoding of
 * any top-level kind and compact encoding of a single value. The readers treat absent and null
 * alike through isAbsent, and they return a default instead of failing; only parseJsonValue
 * throws. textForm is the shared core that readText, readPlainText and firstNonEmpty build on.
 */
#include "core/json_read.h"

#include <QJsonDocument>
#include <QLocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavrix::client {
namespace {

// The 9.2e18 bound keeps the later cast to qint64 within range, since qint64 tops out near
// 9.22e18.
bool isWhole(double d) { return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18; }

std::optional<qint64> parseDecimalInt(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  int i = 0;
  // Accepts one optional sign followed only by ASCII digits: " -7 " gives -7, while "1.0", "-" and
  // "1e3" give nullopt.
  if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) i = 1;
  if (i >= t.size()) return std::nullopt;
  for (int k = i; k < t.size(); ++k) {
    if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const qint64 n = t.toLongLong(&ok, 10);
  // toLongLong fails on values beyond the qint64 range, so overflowing digit strings give nullopt
  // instead of a wrapped number.
  if (!ok) return std::nullopt;
  return n;
}

std::optional<double> parseDecimalReal(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const double d = t.toDouble(&ok);
  // "inf" and "nan" parse as doubles but are no amounts.
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

QJsonValue member(const QJsonValue& v, const QString& key) {
  // A non-object gives Undefined; a missing key on an object also yields Undefined through
  // QJsonObject::value.
  if (!v.isObject()) return QJsonValue(QJsonValue::Undefined);
  return v.toObject().value(key);
}

QJsonValue firstPresent(const QJsonValue& v, std::initializer_list<QString> keys) {
  for (const QString& k : keys) {
    QJsonValue m = member(v, k);
    // Null counts as absent, so {"id":null,"node_id":5} with keys id then node_id gives 5.
    if (!isAbsent(m)) return m;
  }
  return QJsonValue(QJsonValue::Undefined);
}

QString textForm(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Double: {
      const double d = v.toDouble();
      // Whole numbers print without a fraction: 3.0 gives "3".
      if (isWhole(d)) return QString::number(static_cast<qint64>(d));
      // Other numbers use the shortest form that round-trips: 0.1 gives "0.1", not
      // 0.10000000000000001.
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
      return toJsonText(v);
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return QStringLiteral("null");
  }
  return {};
}

QString jsonTypeName(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return QStringLiteral("String");
    case QJsonValue::Double:
      // A whole-valued double such as 2.0 is reported as "int".
      return isWhole(v.toDouble()) ? QStringLiteral("int") : QStringLiteral("double");
    case QJsonValue::Bool:
      return QStringLiteral("bool");
    case QJsonValue::Array:
      return QStringLiteral("List");
    case QJsonValue::Object:
      return QStringLiteral("Map");
    default:
      return QStringLiteral("Null");
  }
}

QString readText(const QJsonValue& v) {
  if (isAbsent(v)) return {};
  const QString t = textForm(v);
  // Both null and the literal string "null" map to empty, so the two cannot be told apart here.
  return t == QLatin1String("null") ? QString() : t;
}

QString readPlainText(const QJsonValue& v) {
  if (isAbsent(v)) return {};
  return textForm(v);
}

std::optional<qint64> readOptInt(const QJsonValue& v) {
  if (v.isDouble()) {
    const double d = v.toDouble();
    // Out-of-range magnitudes give nullopt rather than a clamped or overflowed value.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    // Truncation goes toward zero: -2.7 gives -2.
    return static_cast<qint64>(std::trunc(d));
  }
  // Booleans, arrays, objects and null fall through to nullopt.
  if (v.isString()) return parseDecimalInt(v.toString());
  return std::nullopt;
}

qint64 readInt(const QJsonValue& v, qint64 fallback) { return readOptInt(v).value_or(fallback); }

double readReal(const QJsonValue& v) {
  if (v.isDouble()) return std::isfinite(v.toDouble()) ? v.toDouble() : 0.0;
  if (v.isString()) return parseDecimalReal(v.toString()).value_or(0.0);
  return 0.0;
}

bool readFlag(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  // Any non-zero number is true, including 0.5 and -1.
  if (v.isDouble()) return v.toDouble() != 0.0;
  if (v.isString()) {
    const QString t = v.toString().trimmed().toLower();
    // Text is trimmed and lower-cased first, so " TRUE " is true; "yes" is false.
    return t == QLatin1String("true") || t == QLatin1String("1");
  }
  return false;
}

QString firstNonEmpty(std::initializer_list<QJsonValue> values) {
  for (const QJsonValue& v : values) {
    if (isAbsent(v)) continue;
    // Whitespace-only text is skipped, but the number 0 gives "0" and is returned.
    const QString t = textForm(v).trimmed();
    if (!t.isEmpty()) return t;
  }
  return {};
}

QJsonValue parseJsonValue(const QByteArray& utf8) {
  // QJsonDocument holds only arrays and objects at the top level, so the text
  // is read as the single element of an array.
  QJsonParseError err{};
  // Wrapping lets scalars and empty input be handled by one parser: empty input becomes "[\n]", an
  // empty array, and is rejected below.
  const QByteArray wrapped = QByteArray("[") + utf8 + QByteArray("\n]");
  const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &err);
  // Requiring exactly one element rejects input such as "1,2", which parses as two elements once
  // wrapped.
  if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
    throw std::runtime_error(
        ("FormatException: invalid JSON (" + err.errorString() + ")").toStdString());
  }
  return doc.array().at(0);
}

QString toJsonText(const QJsonValue& v) {
  if (v.isObject())
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  if (v.isArray())
    return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
  // A scalar is encoded as a one-element array, and the brackets are then cut off: "abc" becomes
  // ["abc"], then "\"abc\"".
  QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(a.mid(1, a.size() - 2));
}

}  // namespace tavrix::client
