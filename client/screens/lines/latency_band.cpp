/*
 * Turns a node's latency text into one of three bands, and gives each band's name, the icon path
 * that goes with it and the text the row shows. latencyBand reads the number through latencyValue,
 * and the other functions map the band or the raw text for the row.
 */
#include "screens/lines/latency_band.h"

namespace tavrix::client {

int latencyValue(const QString& latencyText) {
  QString text = latencyText;
  text.remove(QStringLiteral("ms"));
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  // A failed parse gives 999, so empty or unreadable text lands in the red band. For example, "85
  // ms" becomes "85 ", which trims to 85 and is green, while "--ms" becomes "--" and fails.
  return ok ? value : 999;
}

LatencyBand latencyBand(const QString& latencyText) {
  const int value = latencyValue(latencyText);
  if (value < 100) return LatencyBand::green;
  if (value < 200) return LatencyBand::orange;
  return LatencyBand::red;
}

QString latencyBandName(LatencyBand band) {
  switch (band) {
    case LatencyBand::green:
      return QStringLiteral("green");
    case LatencyBand::orange:
      return QStringLiteral("orange");
    case LatencyBand::red:
      break;
  }
  return QStringLiteral("red");
}

QString signalIcon(LatencyBand band) {
  switch (band) {
    case LatencyBand::green:
      return QStringLiteral("assets/android/mipmap-xxhdpi/ic_signal_green.png");
    case LatencyBand::orange:
      return QStringLiteral("assets/android/mipmap-xxhdpi/ic_signal_orange.png");
    case LatencyBand::red:
      break;
  }
  return QStringLiteral("assets/android/mipmap-xxhdpi/ic_signal_red.png");
}

QString displayedLatency(const QString& latencyText) {
  return latencyText.isEmpty() ? QStringLiteral("--ms") : latencyText;
}

}  // namespace tavrix::client
