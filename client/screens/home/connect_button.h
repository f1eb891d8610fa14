// The round connect control of the home screen. It paints what its view model
// tells it (the caption, and whether an attempt is under way) and reports taps;
// the choice of caption and whether a tap does anything are the view model's.
// While busy, a 10 s clock turns the ring; the clock runs only while the
// control can be seen, so a hidden or minimised window costs nothing.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QTimer>

class QWindow;

namespace tavrix::client {

class ConnectButton : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged FINAL)
  Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged FINAL)
  // 0..1, repeating every 10 s while animating.
  Q_PROPERTY(double clock READ clock NOTIFY clockChanged FINAL)
  Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged FINAL)

 public:
  static constexpr int kClockPeriodMs = 10000;
  // About 30 frames a second: the ring turns 36 degrees a second.
  static constexpr int kFrameIntervalMs = 33;
  static constexpr double kDesignWidth = 393;
  static constexpr double kDesignHeight = 288;

  explicit ConnectButton(QQuickItem* parent = nullptr);

  bool busy() const { return busy_; }
  void setBusy(bool busy);
  QString caption() const { return caption_; }
  void setCaption(const QString& caption);
  double clock() const;
  bool animating() const { return frames_.isActive(); }

  void paint(QPainter* painter) override;

 signals:
  void tapped();
  void busyChanged();
  void captionChanged();
  void clockChanged();
  void animatingChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  bool canBeSeen() const;
  void updateClock();
  void watchWindow(QWindow* window);
  void frame();

  bool busy_ = false;
  QString caption_;
  QTimer frames_;
  QElapsedTimer running_;
  double clockAtStart_ = 0;
  QPointer<QWindow> window_;
  QMetaObject::Connection windowWatch_;
};

}  // namespace tavrix::client
