/*
 * Reads the latest-version record and turns a notice payload of any shape into a single line of
 * text, leniently and without throwing on an unexpected kind.
 */
#include "core/app_info_records.h"

#include <QStringList>

#include "core/record_read.h"

namespace tavrix::client {

VersionInfo VersionInfo::fromJson(const QJsonValue& p) {
  VersionInfo v;
  v.version = readPlainText(memberOf(p, "version"));
  v.download_url = readPlainText(memberOf(p, "download_url"));
  v.force_update = readFlag(memberOf(p, "force_update"));
  return v;
}

QString noticeText(const QJsonValue& payload) {
  // Strings are trimmed, so a whitespace-only entry counts as empty and is dropped by the array
  // branch.
  if (payload.isString()) return payload.toString().trimmed();
  if (payload.isArray()) {
    QStringList parts;
    for (const QJsonValue& e : payload.toArray()) {
      const QString t = noticeText(e);
      if (!t.isEmpty()) parts << t;
    }
    // Example: ["a", " ", "b"] gives "a" + six spaces + "b", because the blank middle entry trims
    // to nothing and is skipped.
    return parts.join(QStringLiteral("      "));
  }
  if (payload.isObject()) {
    const QJsonValue list = firstPresent(
        payload, {QStringLiteral("list"), QStringLiteral("records"), QStringLiteral("data")});
    // An object that wraps a list under "list", "records" or "data" is read as that list;
    // otherwise its title, content, announcement or notice text is used.
    if (list.isArray()) return noticeText(list);
    return firstNonEmpty({memberOf(payload, "title"), memberOf(payload, "content"),
                          memberOf(payload, "announcement"), memberOf(payload, "notice")});
  }
  // Numbers, booleans and null give empty text.
  return {};
}

}  // namespace tavrix::client
