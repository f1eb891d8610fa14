/*
 * Backs the settings tests with a navigator that only records and a fixture that records every
 * toast. The navigator keeps a stack of screen files and view models: closing one entry or all of
 * them releases their view models with `deleteLater`. Confirmations are logged and answered from a
 * queue. `Pages` wires an `AccountPages` to the client, the fakes, a clipboard list and the
 * simulator's URL.
 */
#include "pages_fixture.h"

#include "pump_until.h"

using namespace tavrix::client;

namespace rewards_test {

void FakeNavigator::open(Screen screen, QObject* viewModel) {
  stack.push_back({QString::fromLatin1(screenEntry(screen).file), viewModel});
}

// Only the first entry holding `viewModel` is removed; an unknown view model is ignored.
void FakeNavigator::close(QObject* viewModel) {
  for (auto it = stack.begin(); it != stack.end(); ++it) {
    if (it->vm != viewModel) continue;
    // A page goes away after the event that closed it, as in the view.
    viewModel->deleteLater();
    stack.erase(it);
    return;
  }
}

void FakeNavigator::closeToRoot() {
  ++toRoot;
  for (Shown& s : stack)
    if (s.vm) s.vm->deleteLater();
  stack.clear();
}

void FakeNavigator::askConfirm(ConfirmRequest* request) {
  confirmations << request->title() + "|" + request->text() + "|" + request->confirmLabel() + "|" +
                       (request->danger() ? "danger" : "plain");
  // Each answer is used once; when none is left the answer is no.
  request->answer(!answers.isEmpty() && answers.takeFirst());
}

QStringList FakeNavigator::names() const {
  QStringList out;
  for (const Shown& s : stack) out << s.name;
  return out;
}

Pages::Pages()
    : pages{*client.session,
            *client.rewards,
            calls,
            *client.prefs,
            toastController,
            navigator,
            [this](const QString& text) { clipboard << text; },
            &desktop,
            client.sim.baseUrl(),
            QStringLiteral("test")} {
  QObject::connect(&toastController, &ToastController::changed, [this] {
    // A text is recorded only while a toast is showing and its serial exceeds the number already
    // recorded, so further change signals for the same toast add nothing.
    if (toastController.showing() && toastController.serial() > toastTexts.size())
      toastTexts << toastController.text();
  });
}

int Pages::requestCount(const std::string& path) {
  int n = 0;
  for (const auto& r : client.sim.requests()) n += r["path"] == path;
  return n;
}

bool Pages::waitForToast(int count) {
  // `count` is the total since the fixture was made, not the number of new toasts.
  return tavrix::test::PumpUntil([&] { return toastTexts.size() >= count; });
}

}  // namespace rewards_test
