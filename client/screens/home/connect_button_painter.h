// The drawing of the round connect control, apart from the item that hosts
// it, so that it can be painted into any image.
#pragma once

#include <QPainter>
#include <QSizeF>
#include <QString>

namespace tavrix::client {

struct ConnectButtonLook {
  // Preparing, connecting or reconnecting: the animated look.
  bool busy = false;
  // The animation clock, 0..1; turns the ring's gradient while busy.
  double clock = 0;
  QString caption;
};

// Paints the control over an area of `size` (393 x 288 on the home screen).
void paintConnectButton(QPainter& painter, const QSizeF& size, const ConnectButtonLook& look);

}  // namespace tavrix::client
