/*
 * Tests the service log in two parts: LogField, which escapes control and separator characters and
 * cuts long text, and ServiceLog, which appends stamped lines to the runtime log file and rolls
 * that file over at kServiceLogRollOver bytes. The file tests share a fixture that points
 * XDG_DATA_HOME and TAVRIX_PROGRAMDATA into a fresh temporary folder. The fixture also switches
 * console mode off after each test.
 */
#include "service_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "runtime.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace tavrix::service {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

// A failed stat reads as size 0, so a missing file gives an unequal size instead of an error.
std::size_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

TEST(ServiceLogTest, LogFieldEscapesControlsAndCutsLongText) {
  struct Case {
    const char* name;
    std::string text;
    std::string field;
  };
  // "节" is 3 bytes in UTF-8, so 256 of them are 768 bytes; with one more "x" the text is 257
  // characters and 769 bytes. It is cut to the 256 characters, and the marker reports 769.
  const std::string cjk256 = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "节";
    return s;
  }();
  const std::vector<Case> cases = {
      {"plain", "node-1 Tokyo", "node-1 Tokyo"},
      {"empty", "", ""},
      {"line feed cannot start a line", "a\r\n[2030-01-01 00:00:00] Service stopped.",
       "a\\r\\n[2030-01-01 00:00:00] Service stopped."},
      {"tab, escape and delete", "a\tb\x1b[31mc\x7f", "a\\tb\\x1B[31mc\\x7F"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"C1 next line",
       "a\xC2\x85"
       "b",
       "a\\u0085b"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "a\\u2028b"},
      {"invalid UTF-8", "a\xFF\xC3", "a\\xFF\\xC3"},
      {"Chinese kept", "东京 01", "东京 01"},
      {"256 characters kept whole", std::string(256, 'x'), std::string(256, 'x')},
      {"257 characters cut", std::string(257, 'x'),
       std::string(256, 'x') + "...[cut, 257 bytes in all]"},
      {"characters, not bytes", cjk256 + "x", cjk256 + "...[cut, 769 bytes in all]"},
  };
  // The case name is the failure message, so a failing row can be told apart.
  for (const Case& c : cases) EXPECT_EQ(LogField(c.text), c.field) << c.name;
}

// dir_ is declared before env_ because members are built in declaration order, and env_'s
// initializer reads dir_'s path.
class ServiceLogFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetConsoleMode(false); }
  TempDir dir_;
  ScopedEnv env_{{{"XDG_DATA_HOME", dir_.path()}, {"TAVRIX_PROGRAMDATA", dir_ / "programdata"}}};
};

TEST_F(ServiceLogFileTest, ServiceLogAppendsStampedCrLfLines) {
  SetConsoleMode(true);
  ServiceLog("first");
  ServiceLog("second line");
  const std::string log = ReadFile(RuntimeFilePath(RuntimeFile::kServiceLog));
  // regex_match must cover the whole file, so the file holds exactly these two stamped CR LF lines
  // and nothing more.
  std::regex line(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] first\r\n)"
                  R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] second line\r\n)");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST_F(ServiceLogFileTest, ServiceLogRollsOverToOneOlderFile) {
  SetConsoleMode(true);
  ServiceLog("first");
  const std::string log = RuntimeFilePath(RuntimeFile::kServiceLog);
  // Grow the log to just below the bound: the next line still fits.
  const std::size_t stamped = ReadFile(log).size();
  // The truncate leaves room for exactly one more "first" line. For example, a 30-byte stamped
  // line gives a file of kServiceLogRollOver − 30 bytes. truncate pads the extra length with zero
  // bytes.
  ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(kServiceLogRollOver - stamped)), 0);
  ServiceLog("first");
  // A line that brings the file to exactly the bound does not roll it over.
  EXPECT_EQ(FileSize(log), kServiceLogRollOver);
  EXPECT_FALSE(test::FileExists(log + ".1"));

  ServiceLog("second");
  EXPECT_EQ(FileSize(log + ".1"), kServiceLogRollOver);
  // The full file moved to ".1". The new log holds only the "second" line, which is one byte
  // longer than the "first" line.
  EXPECT_EQ(ReadFile(log).size(), stamped + 1);
  EXPECT_NE(ReadFile(log).find("] second\r\n"), std::string::npos);

  // One older file only: the next roll-over replaces it.
  ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(kServiceLogRollOver)), 0);
  ServiceLog("third");
  EXPECT_EQ(FileSize(log + ".1"), kServiceLogRollOver);
  EXPECT_NE(ReadFile(log).find("] third\r\n"), std::string::npos);
  EXPECT_FALSE(test::FileExists(log + ".2"));
}

}  // namespace
}  // namespace tavrix::service
