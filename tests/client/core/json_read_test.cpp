// Lenient readers of server JSON.
#include "core/json_read.h"

#include <gtest/gtest.h>

#include "json_literal.h"

using namespace tavrix::client;

namespace {

// Each row gives a JSON literal and what every reader must return for it; readInt gets 7 as its
// fallback, so a rejected value shows as 7.
TEST(LenientReaders, Table) {
  struct Case {
    const char* value;
    const char* text;
    const char* plain;
    qint64 integer;  // default 7
    double real;
    bool flag;
  };
  // The text readers keep a string's spaces. Null and the string "null" read as empty text, though
  // readPlainText keeps "null". readInt truncates the number -3.9 to -3 but rejects the string
  // "19.9". readFlag is true for nonzero numbers, for "1" and for "true" in any case with spaces,
  // yet false for the string "42".
  const Case cases[] = {
      {"42", "42", "42", 42, 42, true},
      {"\"42\"", "42", "42", 42, 42, false},
      {"\" 42 \"", " 42 ", " 42 ", 42, 42, false},
      {"-3.9", "-3.9", "-3.9", -3, -3.9, true},
      {"\"19.9\"", "19.9", "19.9", 7, 19.9, false},
      {"\"abc\"", "abc", "abc", 7, 0, false},
      {"\"null\"", "", "null", 7, 0, false},
      {"null", "", "", 7, 0, false},
      {"true", "true", "true", 7, 0, true},
      {"\" TRUE \"", " TRUE ", " TRUE ", 7, 0, true},
      {"\"1\"", "1", "1", 1, 1, true},
      {"0", "0", "0", 0, 0, false},
      {"[1]", "[1]", "[1]", 7, 0, false},
      // Not finite, or out of the 64-bit range: no number.
      {"\"inf\"", "inf", "inf", 7, 0, false},
      {"\" -Infinity\"", " -Infinity", " -Infinity", 7, 0, false},
      {"\"nan\"", "nan", "nan", 7, 0, false},
      {"\"9223372036854775808\"", "9223372036854775808", "9223372036854775808", 7,
       9223372036854775808.0, false},
      {"-1e19", "-1e+19", "-1e+19", 7, -1e19, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const QJsonValue v = J(c.value);
    EXPECT_EQ(readText(v), QString::fromUtf8(c.text));
    EXPECT_EQ(readPlainText(v), QString::fromUtf8(c.plain));
    EXPECT_EQ(readInt(v, 7), c.integer);
    EXPECT_DOUBLE_EQ(readReal(v), c.real);
    EXPECT_EQ(readFlag(v), c.flag);
  }
  // An undefined value has no integer at all, not zero.
  EXPECT_EQ(readOptInt(QJsonValue(QJsonValue::Undefined)), std::nullopt);
  // Null and blank values are skipped, so the number 12 wins and comes back as text.
  EXPECT_EQ(firstNonEmpty({J("null"), J("\"  \""), J("12"), J("\"x\"")}), QStringLiteral("12"));
}

}  // namespace
