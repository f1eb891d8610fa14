// Reading only what an engine appended to its log since the last look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "log_watch.h"
#include "temp_dir.h"

namespace tavrix::service {
namespace {

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

TEST(LogScannerTest, HandsOutEachAppendedLineOnceAndKeepsTheLineInProgress) {
  test::TempDir dir;
  const std::string log = dir / "engine.log";
  LogScanner scanner(log, 64);

  auto look = scanner.Next();  // no log yet
  EXPECT_EQ(look.lines, "");
  EXPECT_EQ(look.partial, "");

  Append(log, "one\ntw");
  look = scanner.Next();
  EXPECT_EQ(look.lines, "one\n");
  EXPECT_EQ(look.partial, "tw");

  look = scanner.Next();  // nothing new: the unfinished line is still shown
  EXPECT_EQ(look.lines, "");
  EXPECT_EQ(look.partial, "tw");

  Append(log, "o\nthree\n");
  look = scanner.Next();
  EXPECT_EQ(look.lines, "two\nthree\n");
  EXPECT_EQ(look.partial, "");

  // More than one read's worth: only the last 64 bytes are read.
  Append(log, std::string(100, 'x') + "\n" + std::string(40, 'y') + "\nlast\n");
  look = scanner.Next();
  EXPECT_LE(look.lines.size(), 64u);
  EXPECT_TRUE(look.lines.ends_with(std::string(40, 'y') + "\nlast\n")) << look.lines;

  // A replaced log (the next start deletes and recreates it) is read from its start.
  ::unlink(log.c_str());
  Append(log, "fresh\n");
  look = scanner.Next();
  EXPECT_EQ(look.lines, "fresh\n");
}

TEST(LogScannerTest, TruncatedLogIsReadFromItsStart) {
  test::TempDir dir;
  const std::string log = dir / "engine.log";
  Append(log, "a fairly long first line\n");
  LogScanner scanner(log);
  EXPECT_EQ(scanner.Next().lines, "a fairly long first line\n");
  ::truncate(log.c_str(), 0);
  Append(log, "b\n");
  EXPECT_EQ(scanner.Next().lines, "b\n");
}

}  // namespace
}  // namespace tavrix::service
