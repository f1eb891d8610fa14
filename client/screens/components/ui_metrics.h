// Sizes shared by every screen: the design canvas and the scale of prompts.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace tavrix::client {

// The canvas every page is drawn on, in logical units.
inline constexpr double kCanvasWidth = 393;
inline constexpr double kCanvasHeight = 852;

// Prompt sizes follow the window's width relative to the canvas, within bounds,
// so prompts neither shrink to nothing on a narrow window nor grow on a wide one.
double dialogScale(double windowWidth);

// The canvas scaled to fit (contain) a window of the given size.
double canvasScale(double windowWidth, double windowHeight);

class Ui : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(double canvasWidth READ canvasWidth CONSTANT FINAL)
  Q_PROPERTY(double canvasHeight READ canvasHeight CONSTANT FINAL)

 public:
  using QObject::QObject;

  double canvasWidth() const { return kCanvasWidth; }
  double canvasHeight() const { return kCanvasHeight; }
  Q_INVOKABLE double dialogScale(double windowWidth) const {
    return tavrix::client::dialogScale(windowWidth);
  }
  Q_INVOKABLE double canvasScale(double windowWidth, double windowHeight) const {
    return tavrix::client::canvasScale(windowWidth, windowHeight);
  }
};

}  // namespace tavrix::client
