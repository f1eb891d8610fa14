// How a line's latency is drawn: the band picks the text colour and the
// signal icon.
#pragma once

#include <QString>

namespace tavrix::client {

enum class LatencyBand { green, orange, red };

// The latency text with every "ms" removed, trimmed, as a decimal integer;
// 999 when it does not read as one.
int latencyValue(const QString& latencyText);
// Below 100 green, below 200 orange, else red.
LatencyBand latencyBand(const QString& latencyText);
QString latencyColor(LatencyBand band);
QString signalIcon(LatencyBand band);
// The node's latency text, or "--ms" when it has none.
QString displayedLatency(const QString& latencyText);

}  // namespace tavrix::client
