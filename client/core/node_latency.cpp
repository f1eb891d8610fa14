/*
 * Chooses the latency text for a node: the server's value with an "ms" suffix, or an estimate made
 * from a per-region base plus random jitter. The region comes from the group title or is guessed
 * from region words in the node name. The four-argument form takes the generator from the caller,
 * and the three-argument form uses the process-wide one.
 */
#include "core/node_latency.h"

#include <utility>

#include "core/json_read.h"

namespace tavrix::client {

QString nodeLatencyText(const QJsonValue& latency, const QString& regionTitle,
                        const QString& nodeName, QRandomGenerator& random) {
  if (!isAbsent(latency)) {
    const QString t = textForm(latency).trimmed();
    // "42" and the number 42 both give "42ms"; "30ms" is kept as is.
    if (!t.isEmpty()) return t.endsWith(QLatin1String("ms")) ? t : t + QStringLiteral("ms");
  }
  QString region = regionTitle;
  if (region.isEmpty()) {
    // The five words are tried in this order, and the first one contained in the node name becomes
    // the region.
    for (const QString& r : {QStringLiteral("香港"), QStringLiteral("美国"), QStringLiteral("日本"),
                             QStringLiteral("韩国"), QStringLiteral("台湾")}) {
      if (nodeName.contains(r)) {
        region = r;
        break;
      }
    }
    if (region.isEmpty())
      region = nodeName.contains(QStringLiteral("新加坡")) ? QStringLiteral("新加坡") : nodeName;
  }
  // 22 is the base used when no table entry occurs in the region.
  int base = 22;
  const std::pair<const char16_t*, int> table[] = {{u"香港", 15}, {u"美国", 175}, {u"日本", 36},
                                                   {u"韩国", 13}, {u"台湾", 15},  {u"新加坡", 75}};
  // The first table word contained in the region sets the base: region "日本" gives 36.
  for (const auto& [word, value] : table) {
    if (region.contains(QString::fromUtf16(word))) {
      base = value;
      break;
    }
  }
  // bounded(20) gives 0..19, so region "日本" yields a result from "36ms" to "55ms".
  const int jitter = static_cast<int>(random.bounded(20));
  return QString::number(base + jitter) + QStringLiteral("ms");
}

QString nodeLatencyText(const QJsonValue& latency, const QString& regionTitle,
                        const QString& nodeName) {
  return nodeLatencyText(latency, regionTitle, nodeName, *QRandomGenerator::global());
}

}  // namespace tavrix::client
