/*
 * Exercises the service's runtime helpers: path joining and splitting, error text, the runtime
 * folder and file names for each mode, owner-only file writing and reading a file's tail. The
 * RuntimeFilesTest fixture points XDG_DATA_HOME and TAVRIX_PROGRAMDATA into a temporary folder, so
 * service mode and console mode resolve to separate subfolders inside it. Console mode is switched
 * with SetConsoleMode, and TearDown sets it back to service mode so the setting does not carry
 * into the next test.
 */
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
#include "service_log.h"
#include "temp_dir.h"

namespace tavrix::service {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

// Masks with 07777 so the setuid, setgid and sticky bits are compared too. A failed stat is
// recorded as a test failure and yields 0 from the zeroed struct.
unsigned FileMode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(RuntimeTest, PathHelpers) {
  struct Join {
    const char* dir;
    const char* name;
    const char* path;
  };
  // An empty folder yields the name alone. A trailing '/' or '\\' is not doubled, and a folder
  // without one gets '/' added.
  for (const Join& j : std::vector<Join>{{"", "a.txt", "a.txt"},
                                         {"/var/lib/", "a.txt", "/var/lib/a.txt"},
                                         {"C:\\data\\", "a.txt", "C:\\data\\a.txt"},
                                         {"/var/lib", "a.txt", "/var/lib/a.txt"}}) {
    EXPECT_EQ(JoinPath(j.dir, j.name), j.path);
  }
  // A bare name with no separator gives "." and a backslash counts as a separator.
  EXPECT_EQ(DirectoryOf("TavrixVpnSvc"), ".");
  EXPECT_EQ(DirectoryOf("/opt/tavrix/TavrixVpnSvc"), "/opt/tavrix");
  EXPECT_EQ(DirectoryOf("C:\\x\\TavrixVpnSvc.exe"), "C:\\x");
  // The test binary's own location stands in for the service folder here.
  EXPECT_EQ(ServiceDirectory(), DirectoryOf(platform::ExecutablePath()));
}

TEST(RuntimeTest, WindowsErrorTextUsesSystemTextOrFallback) {
  // Known errno values map to the system's text, and unknown codes fall back to "Windows error N".
  EXPECT_EQ(WindowsErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(WindowsErrorText(EPIPE), "Broken pipe");
  EXPECT_EQ(WindowsErrorText(99999), "Windows error 99999");
  // The code is printed as unsigned decimal, so 0x80000005 reads 2147483653 rather than a negative
  // number.
  EXPECT_EQ(WindowsErrorText(0x80000005u), "Windows error 2147483653");
}

class RuntimeFilesTest : public ::testing::Test {
 protected:
  // The programdata folder must exist before any test, and the mkdir result is ignored.
  void SetUp() override { ::mkdir((dir_ / "programdata").c_str(), 0755); }
  void TearDown() override { SetConsoleMode(false); }
  TempDir dir_;
  // Declared after dir_ so the temporary path exists when the variables are set, because members
  // are initialised in declaration order.
  ScopedEnv env_{{{"XDG_DATA_HOME", dir_.path()}, {"TAVRIX_PROGRAMDATA", dir_ / "programdata"}}};
};

TEST_F(RuntimeFilesTest, FolderAndNamesFollowTheMode) {
  SetConsoleMode(false);
  // Service mode resolves under TAVRIX_PROGRAMDATA as TavrixVpn, and console mode under
  // XDG_DATA_HOME as TavrixVpnDebug.
  EXPECT_EQ(RuntimeDirectory(), dir_ / "programdata/TavrixVpn");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kCredentials), "auth.txt");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kOpenVpnProfile), "current.ovpn");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kSingBoxConfig), "current.json");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kPidFile), "vpn.pid");
  // The folder is checked only after a log write, and the test expects it to exist then with
  // owner-only 0700 access.
  ServiceLog("service mode line");
  EXPECT_EQ(FileMode(dir_ / "programdata/TavrixVpn"), 0700u);

  SetConsoleMode(true);
  EXPECT_EQ(RuntimeDirectory(), dir_ / "TavrixVpnDebug");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kCredentials), "auth-console.txt");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kOpenVpnProfile), "current-console.ovpn");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kSingBoxConfig), "current-console.json");
  // Log file names keep no "-console" suffix, unlike the credentials and config names.
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kOpenVpnLog), "openvpn.log");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kSingBoxLog), "sing-box.log");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kValidationLog), "sing-box-check.log");
  EXPECT_EQ(RuntimeFilePath(RuntimeFile::kServiceLog), dir_ / "TavrixVpnDebug/service.log");
}

TEST_F(RuntimeFilesTest, WriteProtectedFileLimitsModeAndLinks) {
  const std::string path = dir_ / "secret.txt";
  // 4194304 bytes (4 MiB) is accepted exactly. One byte more is refused, and no file is left
  // behind.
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
  // The existing file is longer than the new content and has mode 0644, so truncation and the mode
  // change are both visible.
  test::WriteFile(loose, "old old old", 0644);
  ASSERT_TRUE(WriteProtectedFile(loose, "new").ok());
  EXPECT_EQ(ReadFile(loose), "new");
  EXPECT_EQ(FileMode(loose), 0600u);

  // A symlink planted at the path is never followed.
  const std::string target = dir_ / "target.txt";
  test::WriteFile(target, "keep", 0644);
  ASSERT_EQ(::symlink(target.c_str(), (dir_ / "link.txt").c_str()), 0);
  // The write through a planted link fails with the ELOOP text, and the link's target keeps its
  // content.
  Status linked = WriteProtectedFile(dir_ / "link.txt", "evil");
  EXPECT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), WindowsErrorText(ELOOP));
  EXPECT_EQ(ReadFile(target), "keep");

  // Missing parent folders are not created, so the write reports failure.
  EXPECT_FALSE(WriteProtectedFile(dir_ / "missing/dir/file", "x").ok());
}

TEST_F(RuntimeFilesTest, ReadFileTail) {
  std::string content;
  for (int i = 0; i < 100000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  test::WriteFile(dir_ / "log.txt", content);
  // From 100000 bytes, a 65536-byte tail starts at offset 34464. A larger limit returns
  // everything, and a missing or empty file returns "".
  EXPECT_EQ(ReadFileTail(dir_ / "log.txt", 65536), content.substr(100000 - 65536));
  EXPECT_EQ(ReadFileTail(dir_ / "log.txt", 200000), content);
  EXPECT_EQ(ReadFileTail(dir_ / "missing.txt", 65536), "");
  test::WriteFile(dir_ / "empty.txt", "");
  EXPECT_EQ(ReadFileTail(dir_ / "empty.txt", 65536), "");
}

}  // namespace
}  // namespace tavrix::service
