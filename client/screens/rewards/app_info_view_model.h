// The app information page (version, environment, API base, device UUID)
// and its update check: idle → checking → (update dialog) → idle.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>

#include "core/app_info_records.h"
#include "screens/shell/account_pages.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

// "生产环境" for "prod" or "production" (trimmed, any case), else "测试环境".
QString environmentText(const QString& environmentName);

class AppInfoViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings tab")
  Q_PROPERTY(QString version READ version CONSTANT FINAL)
  Q_PROPERTY(QString environment READ environment CONSTANT FINAL)
  Q_PROPERTY(QString apiBase READ apiBase CONSTANT FINAL)
  Q_PROPERTY(QString deviceUuid READ deviceUuid CONSTANT FINAL)
  Q_PROPERTY(bool checking READ checking NOTIFY changed FINAL)

 public:
  AppInfoViewModel(const AccountPages& pages, QString deviceUuid, QObject* parent = nullptr);

  QString version() const { return QStringLiteral("1.0.0"); }
  QString environment() const;
  QString apiBase() const { return pages_.apiBaseUrl; }
  QString deviceUuid() const { return deviceUuid_; }
  bool checking() const { return checking_; }

  Q_INVOKABLE void checkForUpdate();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> check();

  AccountPages pages_;
  QString deviceUuid_;
  bool checking_ = false;
};

// The update dialog for a version answer with a version.
class UpdateDialogViewModel : public DialogViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app information page")
  Q_PROPERTY(QString title READ title CONSTANT FINAL)
  Q_PROPERTY(QString text READ text CONSTANT FINAL)
  Q_PROPERTY(bool showLater READ showLater CONSTANT FINAL)
  Q_PROPERTY(bool showUpdate READ showUpdate CONSTANT FINAL)
  // A forced update without a download address has neither button; it
  // offers "关闭" so the user is not held in the dialog.
  Q_PROPERTY(bool showClose READ showClose CONSTANT FINAL)

 public:
  UpdateDialogViewModel(const AccountPages& pages, VersionInfo info, QObject* parent = nullptr);

  QString title() const;
  QString text() const;
  // A tap outside closes it, unless the update is forced.
  bool dismissible() const override { return !info_.force_update; }
  bool showLater() const { return !info_.force_update; }
  bool showUpdate() const { return !downloadUrl().isEmpty(); }
  bool showClose() const { return !showLater() && !showUpdate(); }

  Q_INVOKABLE void laterTapped();
  Q_INVOKABLE void updateTapped();
  Q_INVOKABLE void closeTapped();

 private:
  QString downloadUrl() const { return info_.download_url.trimmed(); }

  AccountPages pages_;
  VersionInfo info_;
};

}  // namespace tavrix::client
