#include "screens/settings/page_requests.h"

#include <QQmlEngine>

namespace tavrix::client {

void PageRequests::pushPage(const QString& page, QObject* viewModel) {
  QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
  Q_EMIT pageRequested(page, viewModel);
}

void PageRequests::openDialog(const QString& dialog, QObject* viewModel) {
  QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
  Q_EMIT dialogRequested(dialog, viewModel);
}

void PageRequests::close(QObject* viewModel) { Q_EMIT closeRequested(viewModel); }

void PageRequests::adopt(QObject* viewModel, QObject* item) {
  if (!viewModel) return;
  if (item) {
    viewModel->setParent(item);
  } else {
    viewModel->deleteLater();
  }
}

}  // namespace tavrix::client
