// The latency a line shows: the server's value, or a region's base plus a
// jitter drawn from the random source handed in.
#include "core/node_latency.h"

#include <gtest/gtest.h>

#include "json_literal.h"

using namespace tavrix::client;

namespace {

TEST(NodeLatency, MadeUpLatencyIsTheRegionBasePlusTheInjectedJitter) {
  struct Case {
    const char* latency;  // JSON; the server's value wins when it has text
    const char* region;
    const char* name;
    int base;  // -1: the server's text is expected as is
    const char* server;
  };
  const Case cases[] = {
      {"null", "美国", "", 175, ""},
      {"null", "", "香港 03", 15, ""},
      {"null", "", "日本东京", 36, ""},
      {"null", "", "韩国 A", 13, ""},
      {"null", "", "台湾-1", 15, ""},
      {"null", "", "新加坡-2", 75, ""},
      // The group title decides before the name does.
      {"null", "日本", "美国 01", 36, ""},
      {"\"  \"", "", "德国", 22, ""},
      {"\" 48 \"", "美国", "", -1, "48ms"},
      {"60", "", "香港", -1, "60ms"},
      {"\"70ms\"", "", "", -1, "70ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.region);
    for (quint32 seed : {1u, 7u, 4242u}) {
      QRandomGenerator random(seed);
      QRandomGenerator twin(seed);
      const QString text = nodeLatencyText(J(c.latency), QString::fromUtf8(c.region),
                                           QString::fromUtf8(c.name), random);
      if (c.base < 0) {
        EXPECT_EQ(text, QString::fromUtf8(c.server));
        continue;
      }
      const int jitter = static_cast<int>(twin.bounded(20));
      EXPECT_EQ(text, QString::number(c.base + jitter) + QStringLiteral("ms"));
    }
  }
}

}  // namespace
