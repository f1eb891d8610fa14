// Binding a mobile number or an e-mail address: the code request with its
// 60-second countdown, the checks, and the binding the opener supplies.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>

#include "screens/shell/account_pages.h"

namespace tavrix::client {

// Form for binding a contact. The CONSTANT properties derive from label_ and current_, which are
// fixed at construction. sendLabel and sendEnabled follow countdown_ and are announced through
// changed.
class BindContactViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the page that opens it")
  Q_PROPERTY(QString title READ title CONSTANT FINAL)
  Q_PROPERTY(QString label READ label CONSTANT FINAL)
  Q_PROPERTY(bool hasCurrent READ hasCurrent CONSTANT FINAL)
  Q_PROPERTY(QString currentCaption READ currentCaption CONSTANT FINAL)
  Q_PROPERTY(QString currentValue READ currentValue CONSTANT FINAL)
  Q_PROPERTY(QString updateCaption READ updateCaption CONSTANT FINAL)
  Q_PROPERTY(QString targetHint READ targetHint CONSTANT FINAL)
  Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed FINAL)
  Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed FINAL)

 public:
  // The binding itself (and whatever follows it) with target, code id, code.
  using Bind = std::function<QCoro::Task<>(QString, QString, QString)>;

  static constexpr int kCountdownSeconds = 60;

  BindContactViewModel(const AccountPages& pages, QString label, QString action,
                       QString currentValue, Bind onDone, QObject* parent = nullptr);

  QString title() const { return QStringLiteral("绑定") + label_; }
  QString label() const { return label_; }
  QString action() const { return action_; }
  // A value made only of whitespace counts as no current binding.
  bool hasCurrent() const { return !current_.trimmed().isEmpty(); }
  QString currentCaption() const { return QStringLiteral("已绑定") + label_; }
  QString currentValue() const { return current_; }
  QString updateCaption() const { return QStringLiteral("更新") + label_; }
  QString targetHint() const;
  QString sendLabel() const;
  // True once countdown_ reaches 0. sendCode applies the same check itself.
  bool sendEnabled() const { return countdown_ <= 0; }
  int countdown() const { return countdown_; }

  Q_INVOKABLE void sendCode(const QString& target);
  Q_INVOKABLE void confirmBinding(const QString& target, const QString& code);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> requestCode(QString target);
  QCoro::Task<> bind(QString target, QString code);
  void tick();
  // Compares with the same text as kMobile in the account settings, so any other label is handled
  // as e-mail.
  bool isMobile() const { return label_ == QStringLiteral("手机号"); }

  AccountPages pages_;
  QString label_;
  QString action_;
  QString current_;
  Bind onDone_;
  // Set together with codeTarget_ by a successful code request. Both stay empty until then, and
  // confirmBinding refuses while codeId_ is empty.
  QString codeId_;
  QString codeTarget_;
  int countdown_ = 0;
  // A member without a parent, so it is stopped and destroyed together with the view model.
  QTimer timer_;
};

}  // namespace tavrix::client
