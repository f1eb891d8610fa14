/*
 * Turns each navigator call into a deferred signal emission. deliver runs the request at once when
 * pageRequested has a listener and nothing is queued; otherwise it appends the request to held_.
 * connectNotify schedules handOverHeld through the event loop once pageRequested gains a listener,
 * and held requests are then emitted in order. View models are held through QPointer, so a request
 * whose view model was destroyed before delivery emits nothing.
 */
#include "screens/settings/page_requests.h"

#include <QQmlEngine>
#include <utility>

#include "screens/settings/page_navigator.h"

namespace tavrix::client {

bool PageRequests::listened() const {
  // Only pageRequested is checked. A listener connected only to the other signals does not count.
  return isSignalConnected(QMetaMethod::fromSignal(&PageRequests::pageRequested));
}

void PageRequests::deliver(std::function<void()> request) {
  // New requests queue behind held ones even after a listener appears, which keeps their order.
  if (listened() && held_.isEmpty()) {
    request();
  } else {
    held_.append(std::move(request));
    // holding turns true only with the first held request.
    if (held_.size() == 1) Q_EMIT holdingChanged();
  }
}

void PageRequests::connectNotify(const QMetaMethod& signal) {
  if (signal != QMetaMethod::fromSignal(&PageRequests::pageRequested) || held_.isEmpty()) return;
  // After the connection is made: the listener may still be wiring up.
  QMetaObject::invokeMethod(this, &PageRequests::handOverHeld, Qt::QueuedConnection);
}

void PageRequests::handOverHeld() {
  if (!listened()) return;
  // held_ is emptied before the loop, so requests made during it run directly instead of queuing.
  const QList<std::function<void()>> held = std::exchange(held_, {});
  if (!held.isEmpty()) Q_EMIT holdingChanged();
  for (const auto& request : held) request();
}

void PageRequests::pushPage(const QString& page, QObject* viewModel) {
  // Keeps the QML engine from garbage-collecting the view model. adopt later ties its life to the
  // item.
  QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
  QPointer<QObject> vm(viewModel);
  deliver([this, page, vm] {
    if (vm) Q_EMIT pageRequested(page, vm);
  });
}

void PageRequests::openDialog(const QString& dialog, QObject* viewModel) {
  QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
  QPointer<QObject> vm(viewModel);
  deliver([this, dialog, vm] {
    if (vm) Q_EMIT dialogRequested(dialog, vm);
  });
}

void PageRequests::close(QObject* viewModel) {
  QPointer<QObject> vm(viewModel);
  deliver([this, vm] {
    if (vm) Q_EMIT closeRequested(vm);
  });
}

void PageRequests::closeToRoot() {
  deliver([this] { Q_EMIT closeToRootRequested(); });
}

void PageRequests::showSignIn() {
  deliver([this] { Q_EMIT signInRequested(); });
}

void PageRequests::showPurchaseTab() {
  deliver([this] { Q_EMIT purchaseTabRequested(); });
}

void PageRequests::askConfirm(ConfirmRequest* request) {
  QPointer<ConfirmRequest> held(request);
  deliver([this, held] {
    if (held) Q_EMIT confirmRequested(held);
  });
}

void PageRequests::adopt(QObject* viewModel, QObject* item) {
  if (!viewModel) return;
  if (item) {
    viewModel->setParent(item);
  } else {
    // With no item, the view model is deleted through the event loop.
    viewModel->deleteLater();
  }
}

}  // namespace tavrix::client
