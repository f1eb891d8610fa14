/*
 * Builds a random version-4 UUID string and filters a JSON object of install-attribution
 * parameters down to a fixed set of names. The two functions share no state; the filter relies on
 * textForm from the lenient JSON readers to turn a value of any kind into text.
 */
#include "core/device_identity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <cstring>

#include "core/json_read.h"

namespace tavrix::client {

QString generateUuidV4() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words, 4);
  unsigned char b[16];
  std::memcpy(b, words, 16);
  // Forces the version nibble to 4: for example 0xA7 becomes 0x47.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // Forces the top two bits to binary 10, the RFC 4122 variant: 0xFF becomes 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  QString out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
    out += QLatin1Char(hex[b[i] >> 4]);
    out += QLatin1Char(hex[b[i] & 0x0F]);
  }
  return out;
}

QMap<QString, QString> filterAttributionParams(const QString& jsonText) {
  QMap<QString, QString> out;
  if (jsonText.isEmpty()) return out;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(jsonText.toUtf8(), &err);
  // Empty text, invalid JSON and a top-level array all give an empty map rather than an error.
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return out;
  static const QStringList kAllowed{QStringLiteral("shareCode"),    QStringLiteral("channel"),
                                    QStringLiteral("channelCode"),  QStringLiteral("link"),
                                    QStringLiteral("from"),         QStringLiteral("bd_vid"),
                                    QStringLiteral("channel_code"), QStringLiteral("channel-url")};
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    // Names are matched exactly and case-sensitively, so "ShareCode" is dropped.
    if (!kAllowed.contains(it.key())) continue;
    // Numbers and booleans become their text form, so 12 is kept as "12"; a JSON null gives the
    // text "null", which is non-empty and therefore kept.
    const QString v = textForm(it.value()).trimmed();
    if (v.isEmpty()) continue;
    out.insert(it.key(), v);
  }
  return out;
}

}  // namespace tavrix::client
