// The latest version and the notice text, read leniently.
#pragma once

#include <QJsonValue>
#include <QString>

namespace tavrix::client {

struct VersionInfo {
  QString version;
  QString download_url;
  bool force_update = false;
  static VersionInfo fromJson(const QJsonValue& payload);
};

QString noticeText(const QJsonValue& payload);

}  // namespace tavrix::client
