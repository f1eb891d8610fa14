// The signed-in user's profile as the vendor API sends it, read leniently,
// the plan texts derived from it, and the server's date-time form.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace tavrix::client {

struct UserProfile {
  std::optional<qint64> id;
  std::optional<qint64> is_guest;  // 1 means guest
  QString username;
  QString email;
  QString mobile;
  QString connect_password;
  qint64 user_type = 1;  // 2 means paying member
  QString access_token;
  QString free_trial_expired;
  QString vip_basic_expired;
  QString vip_high_expired;
  qint64 device_num = 0;

  // Throws PayloadTypeError when the payload is not an object.
  static UserProfile fromJson(const QJsonValue& payload);

  bool isSignedIn() const;
  bool isGuest() const;
  QString displayName() const;
  bool hasValidPlan(const QDateTime& now = QDateTime::currentDateTime()) const;
  QString expiryText() const;
  QString expiryBannerText() const;
  // Plan line of the account header; "暂无套餐" without a plan or profile.
  static QString planLine(const std::optional<UserProfile>& profile);
};

// Server date-times: trimmed, the first space read as "T", ISO 8601, local
// time when no zone is given. Empty, "null" or unparsable gives nothing.
std::optional<QDateTime> parseServerDateTime(const QString& text);

}  // namespace tavrix::client
