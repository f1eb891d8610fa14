/*
 * A Quick item that paints the connect control through paintConnectButton and emits tapped on a
 * release inside it. A frame timer and an elapsed timer together form the ring's clock.
 * updateClock runs them only while the control is busy, visible and in a window that is neither
 * hidden nor minimised. It is re-run on busy, item-visibility, scene and window-visibility
 * changes, and stopping saves the phase so a restart resumes from it.
 */
#include "screens/home/connect_button.h"

#include <QMouseEvent>
#include <QQuickWindow>
#include <cmath>

#include "screens/home/connect_button_accessible.h"
#include "screens/home/connect_button_painter.h"

namespace tavrix::client {

ConnectButton::ConnectButton(QQuickItem* parent) : QQuickPaintedItem(parent) {
  installConnectButtonAccessibility();
  setImplicitSize(kDesignWidth, kDesignHeight);
  setAntialiasing(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  frames_.setInterval(kFrameIntervalMs);
  connect(&frames_, &QTimer::timeout, this, &ConnectButton::frame);
}

void ConnectButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit busyChanged();
  updateClock();
  update();
}

void ConnectButton::setCaption(const QString& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  emit captionChanged();
  update();
}

double ConnectButton::clock() const {
  if (!frames_.isActive()) return clockAtStart_;
  // The clock in turns is the phase at the last stop plus the elapsed time over the 10 s period,
  // wrapped to 0..1; a start of 0.9 with 2500 ms elapsed gives 1.15, so 0.15.
  const double turns = clockAtStart_ + double(running_.elapsed()) / kClockPeriodMs;
  return turns - std::floor(turns);
}

void ConnectButton::paint(QPainter* painter) {
  paintConnectButton(*painter, size(), {busy_, clock(), caption_});
}

bool ConnectButton::canBeSeen() const {
  if (!isVisible() || !window_) return false;
  const QWindow::Visibility v = window_->visibility();
  return v != QWindow::Hidden && v != QWindow::Minimized;
}

// Starts the clock where it stopped, or stops it, as busy and visibility say.
void ConnectButton::updateClock() {
  const bool run = busy_ && canBeSeen();
  if (run == frames_.isActive()) return;
  if (run) {
    running_.start();
    frames_.start();
  } else {
    // Read before the timer stops, since clock() adds elapsed time only while frames_ is active.
    clockAtStart_ = clock();
    frames_.stop();
  }
  emit animatingChanged();
}

void ConnectButton::frame() {
  emit clockChanged();
  update();
}

void ConnectButton::watchWindow(QWindow* window) {
  // Drops the old window's connection so that, after a scene change, only the current window
  // drives updateClock.
  disconnect(windowWatch_);
  window_ = window;
  if (window)
    windowWatch_ = connect(window, &QWindow::visibilityChanged, this, &ConnectButton::updateClock);
  updateClock();
}

void ConnectButton::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickPaintedItem::itemChange(change, data);
  if (change == ItemSceneChange)
    watchWindow(data.window);
  else if (change == ItemVisibleHasChanged)
    updateClock();
}

// The press is accepted so that the item receives the matching release.
void ConnectButton::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ConnectButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // A release outside the item, after a drag off it, emits nothing.
  if (contains(event->position())) emit tapped();
}

}  // namespace tavrix::client
