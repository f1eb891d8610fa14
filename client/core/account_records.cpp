/*
 * Reads the user profile from an API payload through the lenient record readers and derives the
 * checks and texts built on it: signed-in and guest tests, display name, plan validity and expiry
 * lines. Plan logic picks fields by user_type: 2 uses the two VIP expiry fields, any other value
 * the free trial field. parseServerDateTime turns those expiry strings into QDateTime values for
 * hasValidPlan.
 */
#include "core/account_records.h"

#include <QRegularExpression>

#include "core/record_read.h"

namespace tavrix::client {

UserProfile UserProfile::fromJson(const QJsonValue& p) {
  requireObject(p, "UserProfile");
  UserProfile u;
  u.id = readOptInt(memberOf(p, "id"));
  u.is_guest = readOptInt(memberOf(p, "is_guest"));
  u.username = readText(memberOf(p, "username"));
  u.email = readText(memberOf(p, "email"));
  u.mobile = readText(memberOf(p, "mobile"));
  u.connect_password = readText(memberOf(p, "connect_password"));
  // user_type falls back to 1 here, which the plan logic treats as not a paying member.
  u.user_type = readInt(memberOf(p, "user_type"), 1);
  u.access_token = readText(memberOf(p, "access_token"));
  u.free_trial_expired = readText(memberOf(p, "free_trial_expired"));
  u.vip_basic_expired = readText(memberOf(p, "vip_basic_expired"));
  u.vip_high_expired = readText(memberOf(p, "vip_high_expired"));
  u.device_num = readInt(memberOf(p, "device_num"));
  return u;
}

// Either a non-empty token or any id counts as signed in.
bool UserProfile::isSignedIn() const { return !access_token.isEmpty() || id.has_value(); }
bool UserProfile::isGuest() const { return is_guest && *is_guest == 1; }

QString UserProfile::displayName() const {
  // The first of username, email and mobile that is not blank after trimming wins, so an account
  // with only a mobile shows the trimmed mobile.
  for (const QString* s : {&username, &email, &mobile}) {
    if (!s->trimmed().isEmpty()) return s->trimmed();
  }
  return isGuest() ? QStringLiteral("游客账号") : QStringLiteral("Tavrix用户");
}

std::optional<QDateTime> parseServerDateTime(const QString& text) {
  const QString t = text.trimmed();
  if (isEmptyOrNull(t)) return std::nullopt;
  // ISO 8601 as the server writes it: a date, optionally a time after "T" or
  // one space, optionally a zone ("Z", "+08", "+0800", "+08:00", also after a
  // space). Anything else, or a field out of range, is no date.
  static const QRegularExpression shape(QStringLiteral(
      "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?"
      "(?: ?(Z|[+-]\\d{2}(?::?\\d{2})?))?)?$"));
  const QRegularExpressionMatch m = shape.match(t);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  // A date with no time part gives local midnight of that day.
  if (m.captured(4).isEmpty()) return date.startOfDay();
  // Only the first three fraction digits count, padded on the right: ".5" gives 500 ms, ".123456"
  // gives 123 ms.
  const int ms = m.captured(7).isEmpty()
                     ? 0
                     : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
  // QTime rejects hours, minutes or seconds out of range, such as 25:00 or 12:60.
  if (!time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  if (zone.isEmpty()) return QDateTime(date, time);
  if (zone == QLatin1String("Z")) return QDateTime(date, time, Qt::UTC);
  // Sign dropped and colon removed: "+08:00" and "+0800" both become "0800", "+08" becomes "08"
  // and gives 0 minutes.
  const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
  const int hours = digits.left(2).toInt();
  const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
  // Offsets beyond 14 hours or 59 minutes give no date rather than a clamped one; "-05:30" gives
  // -(5*3600+30*60) = -19800 seconds.
  if (hours > 14 || minutes > 59) return std::nullopt;
  const int offset = (zone.startsWith(QLatin1Char('-')) ? -1 : 1) * (hours * 3600 + minutes * 60);
  return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

bool UserProfile::hasValidPlan(const QDateTime& now) const {
  auto after = [&now](const QString& s) {
    const auto dt = parseServerDateTime(s);
    return dt && *dt > now;
  };
  // A member has a plan while either VIP expiry lies after now; empty, "null" or unparsable dates
  // count as expired.
  if (user_type == 2) return after(vip_basic_expired) || after(vip_high_expired);
  return after(free_trial_expired);
}

QString UserProfile::expiryText() const {
  if (user_type != 2) return free_trial_expired;
  // For members the high tier's expiry is shown before the basic one; with both empty or "null"
  // the trial field is the fallback.
  for (const QString* s : {&vip_high_expired, &vip_basic_expired}) {
    if (!isEmptyOrNull(*s)) return *s;
  }
  return free_trial_expired;
}

QString UserProfile::expiryBannerText() const {
  QString t = expiryText().trimmed();
  if (isEmptyOrNull(t)) return {};
  // Cutting to 16 characters keeps a date written as date, separator, hours:minutes:seconds only
  // up to the minutes.
  t.truncate(16);
  if (user_type == 2) return QStringLiteral("您的套餐将于 ") + t + QStringLiteral(" 过期");
  return QStringLiteral("您的免费加速将于 ") + t + QStringLiteral(" 过期");
}

QString UserProfile::planLine(const std::optional<UserProfile>& profile) {
  if (!profile) return QStringLiteral("暂无套餐");
  const QString t = profile->expiryText().trimmed();
  return isEmptyOrNull(t) ? QStringLiteral("暂无套餐") : t;
}

}  // namespace tavrix::client
