#include "screens/lines/latency_band.h"

namespace tavrix::client {

int latencyValue(const QString& latencyText) {
  QString text = latencyText;
  text.remove(QStringLiteral("ms"));
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? value : 999;
}

LatencyBand latencyBand(const QString& latencyText) {
  const int value = latencyValue(latencyText);
  if (value < 100) return LatencyBand::green;
  if (value < 200) return LatencyBand::orange;
  return LatencyBand::red;
}

QString latencyColor(LatencyBand band) {
  switch (band) {
    case LatencyBand::green:
      return QStringLiteral("#006859");
    case LatencyBand::orange:
      return QStringLiteral("#CAAA09");
    case LatencyBand::red:
      break;
  }
  return QStringLiteral("#9A2502");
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
