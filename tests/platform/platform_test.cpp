// The POSIX layers the service and the host share.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "service_process.h"
#include "temp_dir.h"

namespace tavrix::platform {
namespace {

using test::ReadFile;
using test::TempDir;

// What a spawned program finds open: "fd -> target" for every descriptor
// above 2, less the one `ls` itself uses to read the folder.
std::vector<std::string> InheritedDescriptors(const std::string& listing) {
  std::vector<std::string> fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const auto space = line.rfind(' ', arrow - 1);
    const std::string fd = line.substr(space + 1, arrow - space - 1);
    const std::string target = line.substr(arrow + 4);
    const bool listedFolder = target.rfind("/proc/", 0) == 0 && target.ends_with("/fd");
    if (std::stoi(fd) <= 2 || listedFolder) continue;
    fds.push_back(fd + " -> " + target);
  }
  return fds;
}

TEST(SpawnProcess, ChildInheritsNoDescriptorAboveStandardError) {
  TempDir dir;
  // Opened the way careless code elsewhere in a process might: without
  // close-on-exec.
  int leaked = ::open((dir / "leaked").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(leaked, 3);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);

  SpawnOptions options;
  options.executable = "/bin/ls";
  options.arguments = {"-l", "/proc/self/fd/"};
  options.stdoutPath = dir / "fds.txt";
  auto child = SpawnProcess(options);
  ASSERT_TRUE(child.ok()) << child.error();
  ASSERT_TRUE(child.value()->WaitForExit(std::chrono::seconds(10)));
  ::close(leaked);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  const std::string listing = ReadFile(dir / "fds.txt");
  ASSERT_NE(listing.find(" 1 -> "), std::string::npos) << listing;
  EXPECT_EQ(InheritedDescriptors(listing), std::vector<std::string>{}) << listing;
}

TEST(ProcessStartTime, IsFieldTwentyTwoOfStat) {
  // A command name with a space and a parenthesis must not shift the fields.
  TempDir dir;
  const std::string odd = dir / "a b) c";
  test::CopyExecutable("/bin/sleep", odd);
  SpawnOptions options;
  options.executable = odd;
  options.arguments = {"30"};
  auto child = SpawnProcess(options);
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t pid = child.value()->pid();
  ASSERT_TRUE(test::WaitUntil([&] { return ProcessExecutable(pid) == odd; }));

  const auto mine = ProcessStartTime(::getpid());
  const auto its = ProcessStartTime(pid);
  ASSERT_TRUE(mine.has_value());
  ASSERT_TRUE(its.has_value());
  EXPECT_GE(*its, *mine);                 // started after this test program
  EXPECT_EQ(ProcessStartTime(pid), its);  // stable while it runs
  child.value()->Terminate(std::chrono::milliseconds(100), std::chrono::seconds(2));
  EXPECT_FALSE(ProcessStartTime(pid).has_value());
  EXPECT_FALSE(ProcessStartTime(0).has_value());
}

TEST(MakePrivateFolder, RefusesWhatIsNotThisUsersPrivateFolder) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    bool ok;
  };
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "private").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "private").c_str(), (dir / "link").c_str()), 0);
  test::WriteFile(dir / "file", "x", 0600);
  ASSERT_EQ(::mkdir((dir / "foreign").c_str(), 0700), 0);
  const bool canChown = ::chown((dir / "foreign").c_str(), 65534, 65534) == 0;
  const std::vector<Case> cases = {
      {"new", dir / "new", true},
      {"existing private", dir / "private", true},
      {"open to others", dir / "open", false},
      {"symbolic link to a private folder", dir / "link", false},
      {"a file", dir / "file", false},
      {"parent missing", dir / "missing/child", false},
  };
  for (const Case& c : cases) {
    Status s = MakePrivateFolder(c.path);
    EXPECT_EQ(s.ok(), c.ok) << c.name << ": " << s.error();
    if (!c.ok) {
      EXPECT_NE(s.error().find(c.path), std::string::npos) << c.name << ": " << s.error();
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(MakePrivateFolder(dir / "open").error(),
            "Refusing folder " + (dir / "open") +
                ": not a private folder of this user (owner, mode 0700, no link)");
  if (canChown) {
    EXPECT_FALSE(MakePrivateFolder(dir / "foreign").ok()) << "another user's folder";
  }
}

TEST(MakeFolder, ChecksOnlyTheTmpFallback) {
  const std::string fallback = "/tmp/TavrixVpnSvc-" + std::to_string(::getuid());
  EXPECT_TRUE(IsSharedTmpFallback(fallback));
  EXPECT_TRUE(IsSharedTmpFallback(fallback + "/TavrixVpnDebug"));
  EXPECT_FALSE(IsSharedTmpFallback(fallback + "0"));
  EXPECT_FALSE(IsSharedTmpFallback("/tmp/other"));
  EXPECT_FALSE(IsSharedTmpFallback("/var/lib/TavrixVpn"));
  // Elsewhere an existing folder of any mode is used as it is.
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0755), 0);
  EXPECT_TRUE(MakeFolder(dir / "shared", 0700).ok());
  EXPECT_FALSE(MakeFolder(dir / "missing/child", 0700).ok());
}

}  // namespace
}  // namespace tavrix::platform
