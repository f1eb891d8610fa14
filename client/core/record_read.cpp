/*
 * Implements the shared payload checks: rejecting a non-object payload with a PayloadTypeError,
 * and reducing an array or a wrapped list payload to its object elements.
 */
#include "core/record_read.h"

#include "core/api_exception.h"

namespace tavrix::client {

void requireObject(const QJsonValue& payload, const char* what) {
  if (!payload.isObject()) {
    throw PayloadTypeError(std::string("接口数据格式异常: ") + what + " expects an object");
  }
}

QList<QJsonValue> arrayElements(const QJsonValue& payload) {
  QList<QJsonValue> out;
  if (!payload.isArray()) return out;
  for (const QJsonValue& e : payload.toArray()) {
    if (e.isObject()) out.append(e);
  }
  return out;
}

QList<QJsonValue> listPayload(const QJsonValue& payload) {
  // A wrapper such as {"records": [...]} yields that array's objects; a wrapper with none of the
  // three members yields nothing.
  if (!payload.isObject()) return arrayElements(payload);
  return arrayElements(firstPresent(
      payload, {QStringLiteral("list"), QStringLiteral("records"), QStringLiteral("data")}));
}

}  // namespace tavrix::client
