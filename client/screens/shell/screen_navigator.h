// The window's one navigator: the pages over the tabs and the dialogs over
// everything, each a screen of the screen table with its view model. View
// models open and close screens through the Navigation interface; the QML
// shell's page layer shows what this holds and reports back. Screens opened
// before the page layer listens (it loads on demand) wait in order and are
// handed over once it does.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "screens/shell/navigation.h"

namespace tavrix::client {

class ScreenNavigator : public QObject, public Navigation {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // Names of the pages and open dialogs above the tabs, bottom first.
  Q_PROPERTY(QStringList pages READ pages NOTIFY pagesChanged FINAL)
  // Full pages only (dialogs not counted).
  Q_PROPERTY(int pageDepth READ pageDepth NOTIFY pagesChanged FINAL)
  // A dialog is open (above the tabs or a page).
  Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY pagesChanged FINAL)
  // Screens wait because the page layer does not listen yet.
  Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged FINAL)

 public:
  // Makes the view model of a screen opened without one (the sign-in pages).
  using Factory = std::function<QObject*(Screen)>;

  using QObject::QObject;

  void setFactory(Factory factory) { factory_ = std::move(factory); }

  QStringList pages() const;
  int pageDepth() const;
  bool dialogOpen() const { return pageDepth() < entries_.size(); }
  bool holding() const;
  // The view model of the top page or dialog (null for the tabs or a dialog
  // the QML opened itself).
  QObject* topViewModel() const;

  void open(Screen screen, QObject* viewModel) override;
  // Also the page layer's, for a page whose back arrow asks to close it.
  Q_INVOKABLE void close(QObject* viewModel) override;
  void closeToRoot() override;
  void showSignIn() override;
  void showPurchaseTab() override { Q_EMIT purchaseTabRequested(); }
  void askConfirm(ConfirmRequest* request) override { open(Screen::Confirm, request); }

  // Opens `screen` with a view model from the factory.
  void open(Screen screen);

  // Runs the top screen's back action, as its back arrow does: a page whose
  // view model has a back() slot decides itself, another page closes; a
  // dialog closes when it may be dismissed. False when only the tabs are
  // left.
  Q_INVOKABLE bool back();

  // The page layer made `item` to show `viewModel`: a view model the screen
  // owns now lives as long as the item. Null: the item could not be made,
  // and the screen is taken off the stack.
  Q_INVOKABLE void shown(QObject* viewModel, QObject* item);
  // The dialog showing `viewModel` has closed.
  Q_INVOKABLE void closed(QObject* viewModel);

  // Dialogs the QML opens itself (the first start's agreement) report
  // themselves by name as they open and close.
  Q_INVOKABLE void dialogOpened(const QString& name);
  Q_INVOKABLE void dialogClosed(const QString& name);

 Q_SIGNALS:
  void pagesChanged();
  void holdingChanged();
  // For the page layer.
  void pageRequested(const QUrl& file, QObject* viewModel);
  // `sheet`: along the bottom of the window rather than in its middle.
  void dialogRequested(const QUrl& file, const QString& name, QObject* viewModel, bool sheet);
  // Pop the page stack down to `remainingPages` pages.
  void popRequested(int remainingPages);
  void dialogCloseRequested(QObject* viewModel);
  // A dialog the QML opened itself, named `name`, is asked to go back.
  void dialogBackRequested(const QString& name);
  void purchaseTabRequested();

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  struct Entry {
    Screen screen = Screen::Lines;
    QString name;
    QPointer<QObject> viewModel;
    bool dialog = false;
    bool ownsViewModel = false;
    bool delivered = false;  // handed to the page layer
    bool adopted = false;    // an item holds the view model
  };
  bool listening() const;
  void deliver(Entry& entry);
  void handOverHeld();
  void release(const Entry& entry);
  void removeAt(qsizetype index);
  void popPagesTo(int remaining);
  // Pages handed to the page layer (a prefix of the pages: handed in order).
  int deliveredPages() const;
  qsizetype indexOf(const QObject* viewModel) const;

  QList<Entry> entries_;
  Factory factory_;
};

}  // namespace tavrix::client
