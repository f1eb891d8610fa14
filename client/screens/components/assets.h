// The app's files under data/assets/, looked up by their asset names
// ("assets/android/mipmap-xxhdpi/zhuye.png"), as the build lays them out.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QUrl>

namespace tavrix::client {

class Assets : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The folder holding the assets; "data/assets" next to the running program
  // unless set (the app sets the engine project's folder at start).
  static QString directory();
  static void setDirectory(const QString& directory);

  // The file of an asset name.
  static QString path(const QString& name);
  Q_INVOKABLE QUrl url(const QString& name) const;
  // What a line logo shows: the address itself when it begins with
  // "http://" or "https://", else the default flag.
  Q_INVOKABLE QUrl logoUrl(const QString& address) const;
  static bool isNetworkAddress(const QString& address);
};

}  // namespace tavrix::client
