// The password and user-name change pages.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

#include "screens/shell/account_pages.h"

namespace tavrix::client {

// Form for a new password. onDone runs 800 ms after the success toast, and only if the view model
// still exists then.
class ChangePasswordViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the account settings")

 public:
  using Done = std::function<QCoro::Task<>()>;
  ChangePasswordViewModel(const AccountPages& pages, Done onDone, QObject* parent = nullptr);

  Q_INVOKABLE void submit(const QString& password, const QString& confirmation);

 private:
  QCoro::Task<> change(QString password);

  AccountPages pages_;
  Done onDone_;
  // Set by submit and cleared only when the change fails. While it is set, further submits are
  // ignored.
  bool running_ = false;
};

// Form for a new user name. submitting_ backs both the submitting and buttonLabel properties,
// which share the changed signal.
class ChangeUsernameViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the settings tab")
  Q_PROPERTY(QString currentName READ currentName CONSTANT FINAL)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed FINAL)
  Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed FINAL)

 public:
  using Done = std::function<QCoro::Task<>()>;
  ChangeUsernameViewModel(const AccountPages& pages, QString currentName, Done onDone,
                          QObject* parent = nullptr);

  QString currentName() const { return currentName_; }
  bool submitting() const { return submitting_; }
  QString buttonLabel() const {
    return submitting_ ? QStringLiteral("提交中…") : QStringLiteral("确认修改");
  }

  Q_INVOKABLE void copyName();
  Q_INVOKABLE void submit(const QString& name);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> change(QString name);

  AccountPages pages_;
  QString currentName_;
  // Called after a successful rename without being awaited. If it fails, the failure is only
  // logged.
  Done onDone_;
  // Raised in submit before the request starts and lowered when change ends, whether it succeeded
  // or failed.
  bool submitting_ = false;
};

}  // namespace tavrix::client
