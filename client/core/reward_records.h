// The invitation and daily sign-in answers, read leniently.
#pragma once

#include <QJsonValue>
#include <QString>

namespace tavrix::client {

struct ShareInfo {
  QString invite_code;
  QString share_url;
  QString promotion_label;
  QString promotion_introduce;
  qint64 invite_gift_duration = 0;  // minutes
  static ShareInfo fromJson(const QJsonValue& payload);
};

struct SignInfo {
  qint64 signed_ = 0;   // member "signed"; 1 means signed in today
  qint64 duration = 0;  // minutes granted
  static SignInfo fromJson(const QJsonValue& payload);
};

}  // namespace tavrix::client
