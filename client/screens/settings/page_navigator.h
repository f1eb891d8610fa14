// How the account and rewards view models move between pages: they decide
// which page or dialog opens with which view model, the shell shows it. A
// page's view model lives as long as the page.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace tavrix::client {

// A yes/no question in a dialog ("取消" and a confirming button). Closing the
// dialog any other way answers no.
class ConfirmRequest : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the view models")
  Q_PROPERTY(QString title READ title CONSTANT FINAL)
  Q_PROPERTY(QString text READ text CONSTANT FINAL)
  Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT FINAL)
  // The confirming button is red (an irreversible step).
  Q_PROPERTY(bool danger READ danger CONSTANT FINAL)

 public:
  ConfirmRequest(QString title, QString text, QString confirmLabel, bool danger,
                 QObject* parent = nullptr);
  const QString& title() const { return title_; }
  const QString& text() const { return text_; }
  const QString& confirmLabel() const { return confirmLabel_; }
  bool danger() const { return danger_; }
  bool answeredYet() const { return answered_; }

  // The first answer counts.
  Q_INVOKABLE void answer(bool confirmed);

 Q_SIGNALS:
  void answered(bool confirmed);

 private:
  QString title_;
  QString text_;
  QString confirmLabel_;
  bool danger_;
  bool answered_ = false;
};

class PageNavigator {
 public:
  virtual ~PageNavigator() = default;
  // Pushes the page `page` ("rewards/OrdersScreen") with `viewModel` as its
  // vm; the page owns the view model from here on.
  virtual void pushPage(const QString& page, QObject* viewModel) = 0;
  // Opens the modal dialog `dialog` ("rewards/DailySignInDialog") the same way.
  virtual void openDialog(const QString& dialog, QObject* viewModel) = 0;
  // Closes the page or dialog whose view model is `viewModel`, if it is shown.
  virtual void close(QObject* viewModel) = 0;
  // Closes every page above the root screen.
  virtual void closeToRoot() = 0;
  virtual void showSignIn() = 0;
  virtual void showPurchaseTab() = 0;
  // Asks `request` in a dialog, which must answer it (no when it closes
  // without a choice); the request belongs to the asker.
  virtual void askConfirm(ConfirmRequest* request) = 0;
};

// Shows a confirmation and waits for its answer. False also when the
// dialog goes away unanswered.
QCoro::Task<bool> confirm(PageNavigator& navigator, QString title, QString text,
                          QString confirmLabel, bool danger);

}  // namespace tavrix::client
