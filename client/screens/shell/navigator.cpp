/*
 * Keeps the names of the pages and dialogs above the root screen and tells the QML shell what to
 * push or pop through signals. Pushes made before anything listens to pushRequested are held with
 * their arguments and handed over in order once a listener connects. Popping counts which pages
 * the shell has actually received. Dialogs are only recorded here, as they report their own
 * opening and closing.
 */
#include "screens/shell/navigator.h"

#include <algorithm>
#include <utility>

namespace tavrix::client {

QStringList Navigator::pages() const {
  QStringList names;
  for (const Entry& entry : entries_) names.append(entry.name);
  return names;
}

int Navigator::pageDepth() const {
  return int(std::count_if(entries_.begin(), entries_.end(),
                           [](const Entry& entry) { return !entry.dialog; }));
}

QString Navigator::top() const { return entries_.isEmpty() ? QString() : entries_.last().name; }

bool Navigator::topIsDialog() const { return !entries_.isEmpty() && entries_.last().dialog; }

void Navigator::push(const QString& name, const QVariantMap& args) {
  entries_.append({name, false});
  // Pushes are also held while earlier ones are still held, so the shell receives them in order.
  if (isSignalConnected(QMetaMethod::fromSignal(&Navigator::pushRequested)) && held_.isEmpty())
    emit pushRequested(name, args);
  else
    hold({name, args});
  emit pagesChanged();
}

void Navigator::connectNotify(const QMetaMethod& signal) {
  if (signal != QMetaMethod::fromSignal(&Navigator::pushRequested) || held_.isEmpty()) return;
  // After the connection is made: the listener may still be wiring up.
  QMetaObject::invokeMethod(this, &Navigator::handOverHeld, Qt::QueuedConnection);
}

void Navigator::handOverHeld() {
  if (!isSignalConnected(QMetaMethod::fromSignal(&Navigator::pushRequested))) return;
  // The held list is taken out before emitting, so a push made by a listener during delivery finds
  // held_ empty and is emitted directly.
  const QList<HeldPush> held = std::exchange(held_, {});
  if (!held.isEmpty()) emit holdingChanged();
  for (const HeldPush& push : held) emit pushRequested(push.name, push.args);
}

void Navigator::hold(HeldPush push) {
  held_.append(std::move(push));
  // holdingChanged fires only when the list goes from empty to non-empty.
  if (held_.size() == 1) emit holdingChanged();
}

// With no pages the target clamps to 0, which popPagesTo treats as nothing to do.
void Navigator::pop() { popPagesTo(std::max(0, pageDepth() - 1)); }

void Navigator::popToRoot() { popPagesTo(0); }

void Navigator::popPagesTo(int remaining) {
  const int pageDepthBefore = pageDepth();
  if (pageDepthBefore <= remaining) return;
  // Dialogs opened above a page that goes go with it.
  int pagesLeft = 0;
  QList<Entry> kept;
  for (const Entry& entry : entries_) {
    // Stops at the first page beyond those kept. For example, with page A, dialog d and page B,
    // remaining 1 keeps A and d and drops B.
    if (!entry.dialog && pagesLeft == remaining) break;
    if (!entry.dialog) ++pagesLeft;
    kept.append(entry);
  }
  entries_ = kept;
  // Held pushes were never shown: the pages that go among them are dropped.
  const int shown = pageDepthBefore - int(held_.size());
  if (held_.size() > std::max(0, remaining - shown)) {
    held_.resize(std::max(0, remaining - shown));
    if (held_.isEmpty()) emit holdingChanged();
  }
  if (remaining < shown) emit popRequested(remaining);
  emit pagesChanged();
}

bool Navigator::back() {
  if (entries_.isEmpty()) return false;
  // Only dialogs recorded through dialogOpened sit here, and the top one is asked back by name.
  if (entries_.last().dialog)
    emit dialogBackRequested(entries_.last().name);
  else
    emit pageBackRequested();
  return true;
}

void Navigator::dialogOpened(const QString& name) {
  entries_.append({name, true});
  emit pagesChanged();
}

void Navigator::dialogClosed(const QString& name) {
  for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
    if (entries_[i].dialog && entries_[i].name == name) {
      entries_.removeAt(i);
      emit pagesChanged();
      return;
    }
  }
}

}  // namespace tavrix::client
