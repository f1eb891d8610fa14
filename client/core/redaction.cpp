#include "core/redaction.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace tavrix::client {
namespace {

// Replaces every match of `pattern` in `text` by what `replace` makes of it.
template <typename Replace>
QString replaceMatches(const QString& text, const QRegularExpression& pattern, Replace&& replace) {
  QString out;
  out.reserve(text.size());
  qsizetype last = 0;
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += replace(m);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

bool isSecretName(const QString& name) {
  static const char* const kSecretWords[] = {"password", "token", "authorization", "ovpn",
                                             "config"};
  const QString lower = name.toLower();
  for (const char* w : kSecretWords) {
    if (lower.contains(QLatin1String(w))) return true;
  }
  return false;
}

QJsonValue redactValue(const QJsonValue& value) {
  if (value.isString()) return truncateForUpload(redactText(value.toString()));
  if (value.isArray()) {
    QJsonArray out;
    for (const QJsonValue& e : value.toArray()) out.append(redactValue(e));
    return out;
  }
  if (value.isObject()) {
    QJsonObject out;
    const QJsonObject in = value.toObject();
    for (auto it = in.begin(); it != in.end(); ++it) {
      out.insert(it.key(), isSecretName(it.key()) ? QJsonValue(QStringLiteral("<redacted>"))
                                                  : redactValue(it.value()));
    }
    return out;
  }
  return value;
}

}  // namespace

QString truncateForUpload(const QString& text) {
  if (text.size() <= kRedactedTextLimit) return text;
  return text.left(kRedactedTextLimit) + QStringLiteral("<truncated>");
}

QString redactText(const QString& text) {
  // A URL ends at white space and at the characters that quote it in text or
  // JSON; a query is dropped even when the rest does not parse as a URL.
  static const QRegularExpression urlPattern(QStringLiteral("https?://[^\\s\"'<>\\\\`]+"));
  // A secret word with its value: a JSON member ("token":"a b" or "token":5,
  // the whole quoted value), or word=value / word: value, where an
  // authorization scheme (Bearer, Basic) belongs to the value.
  static const QRegularExpression secretPattern(
      QStringLiteral("(password|token|authorization|ovpn|config)(?:(\")\\s*:\\s*(?:\"(?:[^\"\\\\]|"
                     "\\\\.)*\"?|[^\\s,}\\]]+)"
                     "|\\s*[=:]\\s*(?:(?:bearer|basic)\\s+)?[^\\s,}]+)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bearerPattern(
      QStringLiteral("\\b(bearer|basic)\\s+[^\\s,}\"'<]+"),
      QRegularExpression::CaseInsensitiveOption);

  const QString noQueries = replaceMatches(text, urlPattern, [](const QRegularExpressionMatch& m) {
    const QString url = m.captured(0);
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q < 0) return url;
    const qsizetype hash = url.indexOf(QLatin1Char('#'), q);
    return url.left(q) + QStringLiteral("?%3Credacted%3E") +
           (hash >= 0 ? url.mid(hash) : QString());
  });
  const QString noSecrets =
      replaceMatches(noQueries, secretPattern, [](const QRegularExpressionMatch& m) {
        if (!m.captured(2).isEmpty()) return m.captured(1) + QStringLiteral("\":\"<redacted>\"");
        return m.captured(1) + QStringLiteral("=<redacted>");
      });
  return replaceMatches(noSecrets, bearerPattern, [](const QRegularExpressionMatch& m) {
    if (m.captured(0).endsWith(QLatin1String("<redacted>"))) return m.captured(0);
    return m.captured(1) + QStringLiteral(" <redacted>");
  });
}

Fields redactFields(const std::optional<Fields>& fields) {
  Fields out;
  if (!fields) return out;
  for (const auto& [name, value] : *fields) {
    out.emplace_back(
        name, isSecretName(name) ? QJsonValue(QStringLiteral("<redacted>")) : redactValue(value));
  }
  return out;
}

}  // namespace tavrix::client
