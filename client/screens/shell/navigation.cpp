/*
 * Turns a dialog answer into an awaitable bool. ask and confirm both hand a ConfirmRequest to
 * answerOf, which records the answer and shows the dialog through a caller-given function. It then
 * waits for the answered signal and finally closes and schedules deletion of the request.
 */
#include "screens/shell/navigation.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <functional>

namespace tavrix::client {

ConfirmRequest::ConfirmRequest(QString title, QString text, QString confirmLabel, bool danger,
                               QObject* parent)
    : DialogViewModel(parent),
      title_(std::move(title)),
      text_(std::move(text)),
      confirmLabel_(std::move(confirmLabel)),
      danger_(danger) {}

void ConfirmRequest::answer(bool confirmed) {
  // Closing the dialog after a button press calls dismiss(); without this guard that would emit a
  // second answered with no.
  if (answered_) return;
  answered_ = true;
  Q_EMIT answered(confirmed);
}

namespace {

QCoro::Task<bool> answerOf(Navigation& navigation, ConfirmRequest* asked,
                           const std::function<void(ConfirmRequest*)>& show) {
  QPointer<ConfirmRequest> request(asked);
  bool confirmed = false;
  // Connected before show, so an answer given synchronously during show is still recorded.
  QObject::connect(request.data(), &ConfirmRequest::answered,
                   [&confirmed](bool yes) { confirmed = yes; });
  show(request.data());
  // If show already answered, or the request was destroyed, awaiting the signal would never
  // resume.
  if (request && !request->answeredYet()) {
    co_await qCoro(request.data(), &ConfirmRequest::answered);
  }
  if (request) {
    // Its dialog may still be closing.
    navigation.close(request.data());
    // deleteLater lets a dialog that is still closing finish with the request.
    request->deleteLater();
  }
  co_return confirmed;
}

}  // namespace

QCoro::Task<bool> ask(Navigation& navigation, Screen screen, ConfirmRequest* request) {
  co_return co_await answerOf(navigation, request, [&navigation, screen](ConfirmRequest* r) {
    navigation.open(screen, r);
  });
}

QCoro::Task<bool> confirm(Navigation& navigation, QString title, QString text, QString confirmLabel,
                          bool danger) {
  // The request is made here without a parent, so answerOf's deleteLater is what frees it.
  co_return co_await answerOf(
      navigation,
      new ConfirmRequest(std::move(title), std::move(text), std::move(confirmLabel), danger),
      [&navigation](ConfirmRequest* r) { navigation.askConfirm(r); });
}

}  // namespace tavrix::client
