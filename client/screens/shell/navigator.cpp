#include "screens/shell/navigator.h"

#include <algorithm>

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
  emit pushRequested(name, args);
  emit pagesChanged();
}

void Navigator::pop() { popPagesTo(std::max(0, pageDepth() - 1)); }

void Navigator::popToRoot() { popPagesTo(0); }

void Navigator::popPagesTo(int remaining) {
  if (pageDepth() <= remaining) return;
  // Dialogs opened above a page that goes go with it.
  int pagesLeft = 0;
  QList<Entry> kept;
  for (const Entry& entry : entries_) {
    if (!entry.dialog && pagesLeft == remaining) break;
    if (!entry.dialog) ++pagesLeft;
    kept.append(entry);
  }
  entries_ = kept;
  emit popRequested(remaining);
  emit pagesChanged();
}

bool Navigator::back() {
  if (entries_.isEmpty()) return false;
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
