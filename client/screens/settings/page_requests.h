// The navigator the shell serves: each navigation of the settings and
// rewards view models becomes a signal the shell's page stack acts on. The
// shell hands the page item it made back through adopt(), so the view
// model goes when its page goes.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "screens/settings/page_navigator.h"

namespace tavrix::client {

class PageRequests : public QObject, public PageNavigator {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // Requests are held because nothing listens yet: the shell loads the host
  // of these pages and dialogs on demand.
  Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged FINAL)

 public:
  using QObject::QObject;

  void pushPage(const QString& page, QObject* viewModel) override;
  void openDialog(const QString& dialog, QObject* viewModel) override;
  void close(QObject* viewModel) override;
  void closeToRoot() override;
  void showSignIn() override;
  void showPurchaseTab() override;
  void askConfirm(ConfirmRequest* request) override;

  // `item` shows `viewModel`: the view model now lives as long as the item.
  // An item that could not be made passes null, and the view model goes.
  Q_INVOKABLE void adopt(QObject* viewModel, QObject* item);

  bool holding() const { return !held_.isEmpty(); }

 Q_SIGNALS:
  // `page` is "folder/FileName" of the module ("rewards/OrdersScreen").
  void pageRequested(const QString& page, QObject* viewModel);
  void dialogRequested(const QString& dialog, QObject* viewModel);
  // Close the page or dialog showing `viewModel`.
  void closeRequested(QObject* viewModel);
  void closeToRootRequested();
  void signInRequested();
  void purchaseTabRequested();
  // Show components/ConfirmDialog with the request.
  void confirmRequested(tavrix::client::ConfirmRequest* request);
  void holdingChanged();

 protected:
  // Requests made before the shell's host listens are held, in order, and
  // handed over once it does.
  void connectNotify(const QMetaMethod& signal) override;

 private:
  void deliver(std::function<void()> request);
  bool listened() const;
  void handOverHeld();

  QList<std::function<void()>> held_;
};

}  // namespace tavrix::client
