// The test inspector's view of a window's item tree: which items can be seen,
// what text they show, and finding them by object name or text.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QQuickItem;
class QQuickWindow;

namespace tavrix::client::inspector {

// The text an item shows: a text element's text (a masked input's masked
// text), or the caption of a painted control; null when it shows none.
QString visibleText(const QQuickItem* item);

// The part of the item inside the window and inside every clipping ancestor,
// in window coordinates; empty when hidden, transparent or out of view.
QRectF visibleRect(const QQuickItem* item);

// Every item of the window (popups included), parents before children, in
// stacking order.
QList<QQuickItem*> allItems(const QQuickWindow& window);

enum class Match { Name, Text };
// The first match that can be seen, else the first match; null when none.
QQuickItem* findItem(const QQuickWindow& window, Match by, const QString& key);

// {"visible", "enabled", "x", "y", "width", "height", "text"}; the geometry is
// the item's rectangle in window coordinates.
QJsonObject describe(const QQuickItem& item);

// Every text that can be seen, top to bottom, then left to right.
QStringList visibleTexts(const QQuickWindow& window);

}  // namespace tavrix::client::inspector
