/*
 * Builds mouse and key events stamped with the current wall-clock milliseconds and delivers them
 * synchronously to a Quick window through sendEvent. clickAt and typeInto combine them into the
 * sequences a user's input would produce.
 */
#include "screens/inspector/inspector_input.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBoundaryFinder>

namespace tavrix::client::inspector {
namespace {

ulong now() { return static_cast<ulong>(QDateTime::currentMSecsSinceEpoch()); }

void sendMouse(QQuickWindow& window, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons held) {
  // The window itself receives the event, so its local and scene positions are the same point; the
  // global position is mapped from it.
  QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
  event.setTimestamp(now());
  QGuiApplication::sendEvent(&window, &event);
}

void sendKey(QQuickWindow& window, QEvent::Type type, const QString& text) {
  QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, text);
  event.setTimestamp(now());
  QGuiApplication::sendEvent(&window, &event);
}

}  // namespace

void clickAt(QQuickWindow& window, QPointF at) {
  // The move comes first so hover and the press's target follow the pointer to its new place.
  sendMouse(window, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  sendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  sendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void typeInto(QQuickWindow& window, QQuickItem& item, const QString& text) {
  item.forceActiveFocus(Qt::OtherFocusReason);
  // One key per user-perceived character, so a character outside the basic
  // plane or with combining marks arrives whole.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  // toNextBoundary returns -1 after the last grapheme, which ends the loop. An e followed by a
  // combining accent is one grapheme of two code units, so it goes out as a single key.
  for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
    const QString key = text.mid(start, end - start);
    sendKey(window, QEvent::KeyPress, key);
    sendKey(window, QEvent::KeyRelease, key);
    start = end;
  }
}

}  // namespace tavrix::client::inspector
