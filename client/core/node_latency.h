// The latency text a line shows. The server's value wins; without one the
// line gets a made-up latency: a base for its region plus a jitter of 0..19
// from the random source handed in, so a test can pin it.
#pragma once

#include <QJsonValue>
#include <QRandomGenerator>
#include <QString>

namespace tavrix::client {

// The server's value with "ms", or the estimate from the region (the group
// title, else guessed from the node's name) plus random.bounded(20).
QString nodeLatencyText(const QJsonValue& latency, const QString& regionTitle,
                        const QString& nodeName, QRandomGenerator& random);
// The same with the process's shared generator.
QString nodeLatencyText(const QJsonValue& latency, const QString& regionTitle,
                        const QString& nodeName);

}  // namespace tavrix::client
