// Input the test inspector sends through a window, as a user's would arrive.
#pragma once

#include <QPointF>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace tavrix::client::inspector {

// A left-button press and release at `at` (window coordinates).
void clickAt(QQuickWindow& window, QPointF at);

// Gives `item` the keyboard focus and types `text` into the window, one key
// press and release per character.
void typeInto(QQuickWindow& window, QQuickItem& item, const QString& text);

}  // namespace tavrix::client::inspector
