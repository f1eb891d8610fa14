// The window's page stack: full pages pushed over the root screen by name, and
// the modal dialogs shown above them. The QML shell draws what this holds;
// screens and view models push, pop and go back through it.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tavrix::client {

class Navigator : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // Names of the pages and open dialogs above the root screen, bottom first.
  Q_PROPERTY(QStringList pages READ pages NOTIFY pagesChanged FINAL)
  // Full pages only (dialogs not counted).
  Q_PROPERTY(int pageDepth READ pageDepth NOTIFY pagesChanged FINAL)
  // A dialog is open (above the root screen or a page).
  Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY pagesChanged FINAL)
  // Pushes are held because nothing listens yet: the shell loads its page
  // stack on demand.
  Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged FINAL)

 public:
  using QObject::QObject;

  QStringList pages() const;
  int pageDepth() const;
  bool dialogOpen() const { return pageDepth() < entries_.size(); }
  bool holding() const { return !held_.isEmpty(); }
  QString top() const;
  bool topIsDialog() const;

  // Pushes the page registered under `name` (shell/Pages.qml) with `args`.
  Q_INVOKABLE void push(const QString& name, const QVariantMap& args = {});
  // Pops the top full page; nothing when only the root screen is left.
  Q_INVOKABLE void pop();
  // Pops every page above the root screen.
  Q_INVOKABLE void popToRoot();
  // Asks the top page or dialog to run its back action (as its back arrow
  // does; a page may refuse); false when nothing is above the root screen.
  Q_INVOKABLE bool back();

  // Dialogs report themselves as they open and close.
  Q_INVOKABLE void dialogOpened(const QString& name);
  Q_INVOKABLE void dialogClosed(const QString& name);

 signals:
  void pagesChanged();
  void holdingChanged();
  // For the shell's stack view.
  void pushRequested(const QString& name, const QVariantMap& args);
  void popRequested(int remainingPages);
  // The top page is asked to go back (the shell runs its back action).
  void pageBackRequested();
  // The top dialog, named `name`, is asked to go back.
  void dialogBackRequested(const QString& name);

 protected:
  // Pushes made before the shell's page stack listens are held and handed
  // over once it does.
  void connectNotify(const QMetaMethod& signal) override;

 private:
  struct Entry {
    QString name;
    bool dialog = false;
  };
  struct HeldPush {
    QString name;
    QVariantMap args;
  };
  void popPagesTo(int remaining);
  void handOverHeld();
  void hold(HeldPush push);

  QList<Entry> entries_;
  QList<HeldPush> held_;
};

}  // namespace tavrix::client
