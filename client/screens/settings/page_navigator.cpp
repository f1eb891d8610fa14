/*
 * Implements ConfirmRequest's answer-once rule. It also implements the confirm coroutine, which
 * hands a request to the navigator and waits for its answered signal.
 */
#include "screens/settings/page_navigator.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace tavrix::client {

ConfirmRequest::ConfirmRequest(QString title, QString text, QString confirmLabel, bool danger,
                               QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      text_(std::move(text)),
      confirmLabel_(std::move(confirmLabel)),
      danger_(danger) {}

void ConfirmRequest::answer(bool confirmed) {
  // Later calls are ignored, so answered is emitted at most once.
  if (answered_) return;
  answered_ = true;
  Q_EMIT answered(confirmed);
}

QCoro::Task<bool> confirm(PageNavigator& navigator, QString title, QString text,
                          QString confirmLabel, bool danger) {
  QPointer<ConfirmRequest> request(
      new ConfirmRequest(std::move(title), std::move(text), std::move(confirmLabel), danger));
  bool confirmed = false;
  // Connected before askConfirm, so an answer given synchronously inside it is recorded. The check
  // below then skips waiting.
  QObject::connect(request.data(), &ConfirmRequest::answered,
                   [&confirmed](bool yes) { confirmed = yes; });
  navigator.askConfirm(request.data());
  if (request && !request->answeredYet()) {
    co_await qCoro(request.data(), &ConfirmRequest::answered);
  }
  // The request has no parent, so it is deleted here. If it is already gone, confirmed keeps its
  // default of false.
  if (request) request->deleteLater();
  co_return confirmed;
}

}  // namespace tavrix::client
