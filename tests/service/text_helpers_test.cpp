/*
 * Checks ContainsIgnoreCase, which folds ASCII letters only and matches an empty needle anywhere,
 * and QuoteArgument, which wraps text in double quotes.
 */
#include "text_helpers.h"

#include <gtest/gtest.h>

namespace tavrix::service {
namespace {

TEST(TextHelpersTest, ContainsIgnoreCaseAndQuoteArgument) {
  EXPECT_TRUE(ContainsIgnoreCase("a FATAL error", "fatal"));
  EXPECT_TRUE(ContainsIgnoreCase("Initialization Sequence Completed", "initialization sequence"));
  EXPECT_TRUE(ContainsIgnoreCase("anything", ""));
  EXPECT_TRUE(ContainsIgnoreCase("", ""));
  EXPECT_FALSE(ContainsIgnoreCase("fat", "fatal"));
  EXPECT_FALSE(ContainsIgnoreCase("panic", "panic:"));
  // Only ASCII letters fold.
  EXPECT_FALSE(ContainsIgnoreCase("\xC3\x84", "\xC3\xA4"));
  EXPECT_EQ(QuoteArgument("/opt/my dir/x"), "\"/opt/my dir/x\"");
  // Embedded quotes get a backslash, while an existing backslash is left as it is.
  EXPECT_EQ(QuoteArgument("a\"b\\c"), "\"a\\\"b\\c\"");
}

}  // namespace
}  // namespace tavrix::service
