/*
 * Scales prompts by the window's width alone, within bounds, and the canvas by the tighter of its
 * width and height ratios.
 */
#include "screens/components/ui_metrics.h"

#include <algorithm>

namespace tavrix::client {

double dialogScale(double windowWidth) {
  // For example, a width of 393 gives 1.0, lowered to 0.88; a width of 196.5 gives 0.5, raised to
  // 0.72.
  return std::clamp(windowWidth / kCanvasWidth, 0.72, 0.88);
}

double canvasScale(double windowWidth, double windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return 0;
  return std::min(windowWidth / kCanvasWidth, windowHeight / kCanvasHeight);
}

}  // namespace tavrix::client
