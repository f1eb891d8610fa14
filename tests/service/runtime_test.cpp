#include "runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <vector>

#include "platform/error_text.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace tavrix::service {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

unsigned FileMode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::size_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

TEST(RuntimeTest, PathHelpers) {
  struct Join {
    const char* dir;
    const char* name;
    const char* path;
  };
  for (const Join& j : std::vector<Join>{{"", "a.txt", "a.txt"},
                                         {"/var/lib/", "a.txt", "/var/lib/a.txt"},
                                         {"C:\\data\\", "a.txt", "C:\\data\\a.txt"},
                                         {"/var/lib", "a.txt", "/var/lib/a.txt"}}) {
    EXPECT_EQ(JoinPath(j.dir, j.name), j.path);
  }
  EXPECT_EQ(QuoteArgument("/opt/my dir/x"), "\"/opt/my dir/x\"");
  EXPECT_EQ(QuoteArgument("a\"b\\c"), "\"a\\\"b\\c\"");
  EXPECT_EQ(DirectoryOf("TavrixVpnSvc"), ".");
  EXPECT_EQ(DirectoryOf("/opt/tavrix/TavrixVpnSvc"), "/opt/tavrix");
  EXPECT_EQ(DirectoryOf("C:\\x\\TavrixVpnSvc.exe"), "C:\\x");
  EXPECT_EQ(ServiceDirectory(), DirectoryOf(platform::ExecutablePath()));
}

TEST(RuntimeTest, ContainsIgnoreCase) {
  EXPECT_TRUE(ContainsIgnoreCase("a FATAL error", "fatal"));
  EXPECT_TRUE(ContainsIgnoreCase("Initialization Sequence Completed", "initialization sequence"));
  EXPECT_TRUE(ContainsIgnoreCase("anything", ""));
  EXPECT_TRUE(ContainsIgnoreCase("", ""));
  EXPECT_FALSE(ContainsIgnoreCase("fat", "fatal"));
  EXPECT_FALSE(ContainsIgnoreCase("panic", "panic:"));
  // Only ASCII letters fold.
  EXPECT_FALSE(ContainsIgnoreCase("\xC3\x84", "\xC3\xA4"));
}

TEST(RuntimeTest, LogFieldEscapesControlsAndCutsLongText) {
  struct Case {
    const char* name;
    std::string text;
    std::string field;
  };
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
  for (const Case& c : cases) EXPECT_EQ(LogField(c.text), c.field) << c.name;
}

TEST(RuntimeTest, WindowsErrorTextUsesSystemTextOrFallback) {
  EXPECT_EQ(WindowsErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(WindowsErrorText(EPIPE), "Broken pipe");
  EXPECT_EQ(WindowsErrorText(99999), "Windows error 99999");
  EXPECT_EQ(WindowsErrorText(0x80000005u), "Windows error 2147483653");
}

class RuntimeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir((dir_ / "programdata").c_str(), 0755); }
  void TearDown() override { SetConsoleMode(false); }
  TempDir dir_;
  ScopedEnv env_{{{"XDG_DATA_HOME", dir_.path()}, {"TAVRIX_PROGRAMDATA", dir_ / "programdata"}}};
};

TEST_F(RuntimeFilesTest, FolderAndNamesFollowTheMode) {
  SetConsoleMode(false);
  EXPECT_EQ(RuntimeDirectory(), dir_ / "programdata/TavrixVpn");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kCredentials), "auth.txt");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kOpenVpnProfile), "current.ovpn");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kSingBoxConfig), "current.json");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kPidFile), "vpn.pid");
  ServiceLog("service mode line");
  EXPECT_EQ(FileMode(dir_ / "programdata/TavrixVpn"), 0700u);

  SetConsoleMode(true);
  EXPECT_EQ(RuntimeDirectory(), dir_ / "TavrixVpnDebug");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kCredentials), "auth-console.txt");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kOpenVpnProfile), "current-console.ovpn");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kSingBoxConfig), "current-console.json");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kOpenVpnLog), "openvpn.log");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kSingBoxLog), "sing-box.log");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kValidationLog), "sing-box-check.log");
  EXPECT_EQ(RuntimeFilePath(RuntimeFile::kServiceLog), dir_ / "TavrixVpnDebug/service.log");
}

TEST_F(RuntimeFilesTest, ServiceLogAppendsStampedCrLfLines) {
  SetConsoleMode(true);
  ServiceLog("first");
  ServiceLog("second line");
  const std::string log = ReadFile(RuntimeFilePath(RuntimeFile::kServiceLog));
  std::regex line(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] first\r\n)"
                  R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] second line\r\n)");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST_F(RuntimeFilesTest, ServiceLogRollsOverToOneOlderFile) {
  SetConsoleMode(true);
  ServiceLog("first");
  const std::string log = RuntimeFilePath(RuntimeFile::kServiceLog);
  // Grow the log to just below the bound: the next line still fits.
  const std::size_t stamped = ReadFile(log).size();
  ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(kServiceLogRollOver - stamped)), 0);
  ServiceLog("first");
  EXPECT_EQ(FileSize(log), kServiceLogRollOver);
  EXPECT_FALSE(test::FileExists(log + ".1"));

  ServiceLog("second");
  EXPECT_EQ(FileSize(log + ".1"), kServiceLogRollOver);
  EXPECT_EQ(ReadFile(log).size(), stamped + 1);
  EXPECT_NE(ReadFile(log).find("] second\r\n"), std::string::npos);

  // One older file only: the next roll-over replaces it.
  ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(kServiceLogRollOver)), 0);
  ServiceLog("third");
  EXPECT_EQ(FileSize(log + ".1"), kServiceLogRollOver);
  EXPECT_NE(ReadFile(log).find("] third\r\n"), std::string::npos);
  EXPECT_FALSE(test::FileExists(log + ".2"));
}

TEST_F(RuntimeFilesTest, WriteProtectedFileLimitsModeAndLinks) {
  const std::string path = dir_ / "secret.txt";
  std::string content(4194304, 'x');
  ASSERT_TRUE(WriteProtectedFile(path, content).ok());
  EXPECT_EQ(ReadFile(path).size(), content.size());
  EXPECT_EQ(FileMode(path), 0600u);

  const std::string big = dir_ / "big.txt";
  Status tooLarge = WriteProtectedFile(big, content + "y");
  EXPECT_EQ(tooLarge.error(), "File content is too large.");
  EXPECT_FALSE(test::FileExists(big));

  // An existing world-readable file is truncated and locked down.
  const std::string loose = dir_ / "loose.txt";
  test::WriteFile(loose, "old old old", 0644);
  ASSERT_TRUE(WriteProtectedFile(loose, "new").ok());
  EXPECT_EQ(ReadFile(loose), "new");
  EXPECT_EQ(FileMode(loose), 0600u);

  // A symlink planted at the path is never followed.
  const std::string target = dir_ / "target.txt";
  test::WriteFile(target, "keep", 0644);
  ASSERT_EQ(::symlink(target.c_str(), (dir_ / "link.txt").c_str()), 0);
  Status linked = WriteProtectedFile(dir_ / "link.txt", "evil");
  EXPECT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), WindowsErrorText(ELOOP));
  EXPECT_EQ(ReadFile(target), "keep");

  EXPECT_FALSE(WriteProtectedFile(dir_ / "missing/dir/file", "x").ok());
}

TEST_F(RuntimeFilesTest, ReadFileTail) {
  std::string content;
  for (int i = 0; i < 100000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  test::WriteFile(dir_ / "log.txt", content);
  EXPECT_EQ(ReadFileTail(dir_ / "log.txt", 65536), content.substr(100000 - 65536));
  EXPECT_EQ(ReadFileTail(dir_ / "log.txt", 200000), content);
  EXPECT_EQ(ReadFileTail(dir_ / "missing.txt", 65536), "");
  test::WriteFile(dir_ / "empty.txt", "");
  EXPECT_EQ(ReadFileTail(dir_ / "empty.txt", 65536), "");
}

}  // namespace
}  // namespace tavrix::service
