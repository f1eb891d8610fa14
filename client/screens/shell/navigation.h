// How view models move between screens: they decide which screen opens with
// which view model; the navigator (ScreenNavigator) keeps the stack and the
// QML shell shows it. Dialogs share one protocol: each takes its view model
// as `vm`, and each view model is a DialogViewModel that is told when the
// user dismisses the dialog.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "screens/shell/screen_table.h"

namespace tavrix::client {

// A dialog's view model. The dialog closes when it asks (closeRequested
// through the navigator) or when the user dismisses it (Escape, a tap
// outside, the back action) while it is dismissible; then dismiss() runs.
class DialogViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a base of the dialogs' view models")
  Q_PROPERTY(bool dismissible READ dismissible CONSTANT FINAL)

 public:
  using QObject::QObject;
  virtual bool dismissible() const { return true; }
  // The dialog went away without the view model asking.
  Q_INVOKABLE virtual void dismiss() {}
};

// A yes/no question in a dialog ("取消" and a confirming button). Closing the
// dialog any other way answers no.
class ConfirmRequest : public DialogViewModel {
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
  void dismiss() override { answer(false); }

 Q_SIGNALS:
  void answered(bool confirmed);

 private:
  QString title_;
  QString text_;
  QString confirmLabel_;
  bool danger_;
  bool answered_ = false;
};

class Navigation {
 public:
  virtual ~Navigation() = default;
  // Opens `screen` (a page over the tabs or a dialog over everything) with
  // `viewModel` as its vm. A view model the screen table gives to the screen
  // belongs to it from here on and goes when the screen goes.
  virtual void open(Screen screen, QObject* viewModel) = 0;
  // Closes the screen whose view model is `viewModel`, if it is shown, with
  // the pages above it.
  virtual void close(QObject* viewModel) = 0;
  // Closes every page above the tabs.
  virtual void closeToRoot() = 0;
  // The sign-in chooser, with a view model of its own.
  virtual void showSignIn() = 0;
  virtual void showPurchaseTab() = 0;
  // Asks `request` in a dialog, which must answer it (no when it closes
  // without a choice); the request belongs to the asker.
  virtual void askConfirm(ConfirmRequest* request) = 0;
};

// Asks `request` in the dialog `screen` and waits for its answer; false also
// when the dialog goes away unanswered. Takes the request.
QCoro::Task<bool> ask(Navigation& navigation, Screen screen, ConfirmRequest* request);

// Shows a confirmation and waits for its answer. False also when the
// dialog goes away unanswered.
QCoro::Task<bool> confirm(Navigation& navigation, QString title, QString text, QString confirmLabel,
                          bool danger);

}  // namespace tavrix::client
