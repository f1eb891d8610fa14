// How a line's latency is drawn: the band picks the signal icon, and its
// name the text colour (Theme.latencyColor).
#pragma once

#include <QString>

namespace tavrix::client {

enum class LatencyBand { green, orange, red };

// The latency text with every "ms" removed, trimmed, as a decimal integer;
// 999 when it does not read as one.
int latencyValue(const QString& latencyText);
// Below 100 green, below 200 orange, else red.
LatencyBand latencyBand(const QString& latencyText);
// "green", "orange" or "red": the row's latencyBand.
QString latencyBandName(LatencyBand band);
QString signalIcon(LatencyBand band);
// The node's latency text, or "--ms" when it has none.
QString displayedLatency(const QString& latencyText);

}  // namespace tavrix::client
