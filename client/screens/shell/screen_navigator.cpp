/*
 * Implements Navigation as a stack of entries. Each entry is a screen from the screen table with
 * its view model and three flags: whether it is a dialog, whether the shell has received it, and
 * whether an item has adopted its view model. Opening appends an entry and delivers it through
 * pageRequested or dialogRequested. Entries opened before the shell listens, or behind undelivered
 * ones, wait and are delivered in order once it connects. Closing and popping free the view models
 * still owned here and tell the shell what to tear down, while shown and closed carry the shell's
 * reports back.
 */
#include "screens/shell/screen_navigator.h"

#include <QQmlEngine>
#include <algorithm>

#include "core/app_logger.h"

namespace tavrix::client {

QStringList ScreenNavigator::pages() const {
  QStringList names;
  for (const Entry& entry : entries_) names.append(entry.name);
  return names;
}

int ScreenNavigator::pageDepth() const {
  return int(std::count_if(entries_.begin(), entries_.end(),
                           [](const Entry& entry) { return !entry.dialog; }));
}

// Derived rather than stored, so removing the last undelivered entry clears holding as well.
bool ScreenNavigator::holding() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const Entry& entry) { return !entry.delivered; });
}

QObject* ScreenNavigator::topViewModel() const {
  return entries_.isEmpty() ? nullptr : entries_.last().viewModel.data();
}

// Searches from the top so the newest entry for a view model wins. A null view model matches
// nothing, so entries whose view model has gone are never found here.
qsizetype ScreenNavigator::indexOf(const QObject* viewModel) const {
  if (!viewModel) return -1;
  for (qsizetype i = entries_.size() - 1; i >= 0; --i)
    if (entries_[i].viewModel == viewModel) return i;
  return -1;
}

bool ScreenNavigator::listening() const {
  return isSignalConnected(QMetaMethod::fromSignal(&ScreenNavigator::pageRequested));
}

void ScreenNavigator::open(Screen screen, QObject* viewModel) {
  const ScreenEntry& table = screenEntry(screen);
  if (!viewModel) {
    AppLogger::warn(QStringLiteral("Screen %1 asked for without a view model").arg(table.name));
    return;
  }
  // Any presentation other than Page counts as a dialog.
  Entry entry{screen, table.nameText(), viewModel, table.presentation != Presentation::Page,
              table.owner == ViewModelOwner::Screen};
  if (entry.ownsViewModel) {
    // CppOwnership keeps the QML engine from collecting a view model the navigator owns once QML
    // sees it.
    QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
    // Until an item shows it; then it lives as long as the item.
    if (!viewModel->parent()) viewModel->setParent(this);
  }
  const bool wasHolding = holding();
  entries_.append(entry);
  Q_EMIT pagesChanged();
  // Delivers at once only when listening and nothing is queued, so a new screen never overtakes
  // held ones. holdingChanged fires only when the first held entry appears.
  if (listening() && !wasHolding) {
    deliver(entries_.last());
  } else if (!wasHolding) {
    Q_EMIT holdingChanged();
  }
}

void ScreenNavigator::open(Screen screen) {
  if (!factory_) {
    AppLogger::warn(QStringLiteral("No view model factory for %1").arg(screenEntry(screen).name));
    return;
  }
  // A null factory result is turned away by the other overload with a warning.
  open(screen, factory_(screen));
}

void ScreenNavigator::showSignIn() { open(Screen::SignInChooser); }

void ScreenNavigator::deliver(Entry& entry) {
  entry.delivered = true;
  const ScreenEntry& table = screenEntry(entry.screen);
  const QPointer<QObject> viewModel = entry.viewModel;
  if (entry.dialog)
    Q_EMIT dialogRequested(table.url(), entry.name, viewModel,
                           table.presentation == Presentation::Sheet);
  else
    Q_EMIT pageRequested(table.url(), viewModel);
}

void ScreenNavigator::connectNotify(const QMetaMethod& signal) {
  if (signal != QMetaMethod::fromSignal(&ScreenNavigator::pageRequested) || !holding()) return;
  // After the connection is made: the listener may still be wiring up.
  QMetaObject::invokeMethod(this, &ScreenNavigator::handOverHeld, Qt::QueuedConnection);
}

void ScreenNavigator::handOverHeld() {
  if (!listening() || !holding()) return;
  // Delivering may close screens: look for the next one afresh each time.
  for (;;) {
    auto next = std::find_if(entries_.begin(), entries_.end(),
                             [](const Entry& entry) { return !entry.delivered; });
    if (next == entries_.end()) break;
    // One whose view model went meanwhile is dropped.
    if (next->viewModel)
      deliver(*next);
    else
      entries_.erase(next);
  }
  Q_EMIT pagesChanged();
  Q_EMIT holdingChanged();
}

void ScreenNavigator::release(const Entry& entry) {
  // An adopted view model is parented to its item and goes with it, so it is not deleted here.
  if (entry.ownsViewModel && !entry.adopted && entry.viewModel) entry.viewModel->deleteLater();
}

void ScreenNavigator::removeAt(qsizetype index) {
  const bool wasHolding = holding();
  // A copy, so release can still read the entry after it leaves the list.
  const Entry entry = entries_.takeAt(index);
  release(entry);
  Q_EMIT pagesChanged();
  if (wasHolding && !holding()) Q_EMIT holdingChanged();
}

void ScreenNavigator::close(QObject* viewModel) {
  const qsizetype index = indexOf(viewModel);
  if (index < 0) return;
  const Entry& entry = entries_[index];
  // Closing a page pops down to the pages below it. For example, with page A, dialog d and page B,
  // closing B counts one page below and calls popPagesTo(1).
  if (!entry.dialog) {
    popPagesTo(int(std::count_if(entries_.begin(), entries_.begin() + index,
                                 [](const Entry& e) { return !e.dialog; })));
    return;
  }
  const bool delivered = entry.delivered;
  removeAt(index);
  // Only a dialog the shell received needs a close request; an undelivered one simply leaves the
  // queue.
  if (delivered) Q_EMIT dialogCloseRequested(viewModel);
}

void ScreenNavigator::closeToRoot() { popPagesTo(0); }

int ScreenNavigator::deliveredPages() const {
  return int(std::count_if(entries_.begin(), entries_.end(),
                           [](const Entry& entry) { return !entry.dialog && entry.delivered; }));
}

void ScreenNavigator::popPagesTo(int remaining) {
  if (pageDepth() <= remaining) return;
  const bool wasHolding = holding();
  const int shownBefore = deliveredPages();
  // Everything from the first page that goes: dialogs opened above it go too.
  qsizetype cut = 0;
  for (int pages = 0; cut < entries_.size(); ++cut)
    if (!entries_[cut].dialog && pages++ == remaining) break;
  const QList<Entry> gone = entries_.mid(cut);
  entries_.resize(cut);
  for (const Entry& entry : gone) {
    release(entry);
    if (entry.dialog && entry.delivered && entry.viewModel)
      Q_EMIT dialogCloseRequested(entry.viewModel);
  }
  // popRequested carries the number of delivered pages left, so the shell drops only pages it has;
  // popping only undelivered pages emits nothing.
  if (const int shownAfter = deliveredPages(); shownAfter < shownBefore)
    Q_EMIT popRequested(shownAfter);
  Q_EMIT pagesChanged();
  if (wasHolding && !holding()) Q_EMIT holdingChanged();
}

bool ScreenNavigator::back() {
  if (entries_.isEmpty()) return false;
  const Entry& top = entries_.last();
  QObject* viewModel = top.viewModel.data();
  if (top.dialog) {
    // A dialog opened from QML has no view model and is asked back by name.
    if (!viewModel) {
      Q_EMIT dialogBackRequested(top.name);
    } else if (auto* dialog = qobject_cast<DialogViewModel*>(viewModel);
               !dialog || dialog->dismissible()) {
      close(viewModel);
    }
    return true;
  }
  // A page whose view model has its own back action (it may refuse).
  if (viewModel && viewModel->metaObject()->indexOfMethod("back()") >= 0)
    QMetaObject::invokeMethod(viewModel, "back");
  else
    close(viewModel);
  return true;
}

void ScreenNavigator::shown(QObject* viewModel, QObject* item) {
  const qsizetype index = indexOf(viewModel);
  if (index < 0) return;
  // A null item means the shell failed to create the screen, so the entry is closed rather than
  // left behind.
  if (!item) {
    AppLogger::warn(QStringLiteral("Screen %1 could not be shown").arg(entries_[index].name));
    close(viewModel);
    return;
  }
  Entry& entry = entries_[index];
  if (entry.ownsViewModel) {
    // Reparenting hands the lifetime to the item; adopted keeps release from deleting it later.
    viewModel->setParent(item);
    entry.adopted = true;
  }
}

void ScreenNavigator::closed(QObject* viewModel) {
  const qsizetype index = indexOf(viewModel);
  // Only dialogs leave on this report; pages leave through popPagesTo.
  if (index >= 0 && entries_[index].dialog) removeAt(index);
}

void ScreenNavigator::dialogOpened(const QString& name) {
  Entry entry;
  entry.name = name;
  entry.dialog = true;
  // Dialogs opened from QML are already on screen, so they count as delivered and never hold the
  // queue.
  entry.delivered = true;
  entries_.append(entry);
  Q_EMIT pagesChanged();
}

void ScreenNavigator::dialogClosed(const QString& name) {
  for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
    // Only entries without a view model match, so a name never removes a dialog that open added.
    if (entries_[i].dialog && !entries_[i].viewModel && entries_[i].name == name) {
      removeAt(i);
      return;
    }
  }
}

}  // namespace tavrix::client
