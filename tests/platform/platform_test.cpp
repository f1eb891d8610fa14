// The POSIX layers the service and the host share.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "scoped_env.h"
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
    // Each link line of ls -l ends in "N -> target"; lines without an arrow, such as the total
    // line, are skipped.
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // The descriptor number is the word just before the arrow: searching back from arrow - 1 finds
    // the space in front of it, so "... 3 -> /tmp/x" gives "3".
    const auto space = line.rfind(' ', arrow - 1);
    const std::string fd = line.substr(space + 1, arrow - space - 1);
    const std::string target = line.substr(arrow + 4);
    // ls opens its own /proc/<pid>/fd to list it; that descriptor is not inherited, so it is left
    // out.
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
  // Being 3 or above, it would appear in the listing if the child inherited it; the pipe's two
  // ends are opened without close-on-exec too.
  ASSERT_GE(leaked, 3);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);

  SpawnOptions options;
  options.executable = "/bin/ls";
  options.arguments = {"-l", "/proc/self/fd/"};
  // The listing is read from this file after the child has exited.
  options.stdoutPath = dir / "fds.txt";
  auto child = SpawnProcess(options);
  ASSERT_TRUE(child.ok()) << child.error();
  ASSERT_TRUE(child.value()->WaitForExit(std::chrono::seconds(10)));
  ::close(leaked);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  const std::string listing = ReadFile(dir / "fds.txt");
  // The listing must contain descriptor lines at all, so an empty result cannot come from output
  // that failed to parse.
  ASSERT_NE(listing.find(" 1 -> "), std::string::npos) << listing;
  EXPECT_EQ(InheritedDescriptors(listing), std::vector<std::string>{}) << listing;
}

TEST(ProcessStartTime, IsFieldTwentyTwoOfStat) {
  // A command name with a space and a parenthesis must not shift the fields.
  TempDir dir;
  // A ") " in the command name trips any parser that reads the fields after the first closing
  // parenthesis.
  const std::string odd = dir / "a b) c";
  test::CopyExecutable("/bin/sleep", odd);
  SpawnOptions options;
  options.executable = odd;
  options.arguments = {"30"};
  auto child = SpawnProcess(options);
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t pid = child.value()->pid();
  // Waits until the child runs the copy, so its start time is that of the odd name's process.
  ASSERT_TRUE(test::WaitUntil([&] { return ProcessExecutable(pid) == odd; }));

  const auto mine = ProcessStartTime(::getpid());
  const auto its = ProcessStartTime(pid);
  ASSERT_TRUE(mine.has_value());
  ASSERT_TRUE(its.has_value());
  // The child was started by this test, so its start time cannot come before this process's.
  EXPECT_GE(*its, *mine);                 // started after this test program
  EXPECT_EQ(ProcessStartTime(pid), its);  // stable while it runs
  child.value()->Terminate(std::chrono::milliseconds(100), std::chrono::seconds(2));
  // Both a terminated child and pid 0 have no start time to read, so the result is empty.
  EXPECT_FALSE(ProcessStartTime(pid).has_value());
  EXPECT_FALSE(ProcessStartTime(0).has_value());
}

TEST(RunningProcessWatch, SeesAProgramStartedUnderAnyNameAndAnExecInAKnownProcess) {
  // One shell, seen by the first look, later runs the program through a
  // link of another name: the command name is the link's, the executable's
  // basename is the program's, and the pid is the one already looked at.
  TempDir dir;
  const std::string program = dir / "tvx_watch_probe";
  test::CopyExecutable("/bin/sleep", program);
  ASSERT_EQ(::symlink(program.c_str(), (dir / "renamed").c_str()), 0);
  const std::string go = dir / "go";
  SpawnOptions options;
  options.executable = "/bin/sh";
  // The shell polls every 0.05 s until go exists, then execs through the link, so the pid stays
  // the same while the program changes.
  options.arguments = {"-c", "while [ ! -e '" + go + "' ]; do sleep 0.05; done; exec '" +
                                 (dir / "renamed") + "' 30"};
  auto shell = SpawnProcess(options);
  ASSERT_TRUE(shell.ok()) << shell.error();
  const pid_t pid = shell.value()->pid();
  // Until go exists the pid runs dash, from either path; waiting for it means the first looks see
  // the shell, not the probe.
  ASSERT_TRUE(test::WaitUntil([&] {
    return ProcessExecutable(pid) == "/bin/dash" || ProcessExecutable(pid) == "/usr/bin/dash";
  }));

  // The predicate is given the executable's basename; after the exec the command name is
  // "renamed", which it would not match.
  RunningProcessWatch watch([](std::string_view name) { return name == "tvx_watch_probe"; });
  // Both looks before the exec miss while the shell's pid is already among those seen.
  EXPECT_FALSE(watch.Look());
  EXPECT_FALSE(watch.Look());
  ::close(::open(go.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(test::WaitUntil([&] { return ProcessExecutable(pid) == program; }));
  EXPECT_TRUE(watch.Look());
  EXPECT_TRUE(watch.Look());  // a match is not remembered as a miss
  // A single check with the same predicate, without a watch.
  EXPECT_TRUE(AnyRunningProcess([](std::string_view name) { return name == "tvx_watch_probe"; }));

  shell.value()->Terminate(std::chrono::milliseconds(100), std::chrono::seconds(2));
  // With the shell gone, nothing matches any more.
  EXPECT_FALSE(watch.Look());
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
  // Giving the folder to another uid works only with privilege, so the case that needs it runs
  // only when this succeeded.
  const bool canChown = ::chown((dir / "foreign").c_str(), 65534, 65534) == 0;
  const std::vector<Case> cases = {
      {"new", dir / "new", true},
      {"existing private", dir / "private", true},
      {"open to others", dir / "open", false},
      {"symbolic link to a private folder", dir / "link", false},
      {"a file", dir / "file", false},
      {"parent missing", dir / "missing/child", false},
  };
  // Every refused path must be named in its error message.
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
  // The full wording of a refusal, for a folder that is open to others.
  EXPECT_EQ(MakePrivateFolder(dir / "open").error(),
            "Refusing folder " + (dir / "open") +
                ": not a private folder of this user (owner, mode 0700, no link)");
  if (canChown) {
    EXPECT_FALSE(MakePrivateFolder(dir / "foreign").ok()) << "another user's folder";
  }
}

TEST(MakeFolder, ChecksOnlyTheTmpFallback) {
  // The fallback is this uid's folder in /tmp and anything under it; the same name with another
  // digit appended is a different folder.
  const std::string fallback = "/tmp/TavrixVpnSvc-" + std::to_string(::getuid());
  EXPECT_TRUE(IsSharedTmpFallback(fallback));
  EXPECT_TRUE(IsSharedTmpFallback(fallback + "/TavrixVpnDebug"));
  EXPECT_FALSE(IsSharedTmpFallback(fallback + "0"));
  EXPECT_FALSE(IsSharedTmpFallback("/tmp/other"));
  EXPECT_FALSE(IsSharedTmpFallback("/var/lib/TavrixVpn"));
  TempDir dir;
  // MakeFolder creates only the last part; a missing parent fails.
  EXPECT_FALSE(MakeFolder(dir / "missing/child", 0700).ok());
}

// What the service's client accepts as a socket folder before it sends a
// request: the user's own (or root's) private folder, nothing else.
TEST(CheckServiceSocketFolder, TrustsOnlyPrivateFoldersOfTheUserOrRoot) {
  TempDir dir;
  // With umask 0, mkdir sets exactly the modes listed, the sticky 01777 included; the old mask is
  // restored after.
  const mode_t oldMask = ::umask(0);
  for (const auto& [name, mode] : std::vector<std::pair<std::string, mode_t>>{
           {"private", 0700}, {"sticky", 01777}, {"group", 0770}, {"readable", 0755}}) {
    ASSERT_EQ(::mkdir((dir / name).c_str(), mode), 0);
  }
  ::umask(oldMask);
  ASSERT_EQ(::symlink((dir / "private").c_str(), (dir / "link").c_str()), 0);
  test::WriteFile(dir / "file", "x", 0600);
  ASSERT_EQ(::mkdir((dir / "foreign").c_str(), 0700), 0);
  const bool canChown = ::chown((dir / "foreign").c_str(), 65534, 65534) == 0;
  struct Case {
    std::string folder;
    const char* why;  // nullptr: trusted
  };
  std::vector<Case> cases = {
      {dir / "private", nullptr},
      {dir / "missing", nullptr},  // nothing can listen there
      {dir / "sticky", "is open to other users (mode 1777)"},
      {dir / "group", "is open to other users (mode 0770)"},
      {dir / "readable", "is open to other users (mode 0755)"},
      {dir / "link", "is a link"},
      {dir / "file", "is not a folder"},
  };
  if (canChown) cases.push_back({dir / "foreign", "belongs to another user (uid 65534)"});
  for (const Case& c : cases) {
    // The check takes the socket's path and judges the folder it is in.
    const std::string socket = c.folder + "/svc.sock";
    Status s = CheckServiceSocketFolder(socket);
    EXPECT_EQ(s.ok(), c.why == nullptr) << c.folder << ": " << s.error();
    if (c.why != nullptr) {
      // rfind at 0 tests that the error starts with this prefix.
      EXPECT_EQ(s.error().rfind("The VPN service socket " + socket + " is not trusted: ", 0), 0u)
          << s.error();
      EXPECT_NE(s.error().find(c.why), std::string::npos) << s.error();
    }
  }
}

// lstat reports a link's own mode, not its target's; the 07777 mask keeps the sticky and set-id
// bits, and a path that does not exist gives 0.
unsigned Mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A state folder is 0700 whoever made it first: a folder of ours found more
// open is narrowed, a link or another user's folder is left as it is.
TEST(MakeFolder, NarrowsAnOpenFolderOfOursOnly) {
  TempDir dir;
  const mode_t oldMask = ::umask(0);
  // Made 0777 under umask 0, so the folder really is open to everyone.
  ASSERT_EQ(::mkdir((dir / "ours").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((dir / "target").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "foreign").c_str(), 0755), 0);
  ::umask(oldMask);
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  const bool canChown = ::chown((dir / "foreign").c_str(), 65534, 65534) == 0;

  EXPECT_TRUE(MakeFolder(dir / "new", 0700).ok());
  EXPECT_EQ(Mode(dir / "new"), 0700u);
  EXPECT_TRUE(MakeFolder(dir / "ours", 0700).ok());
  EXPECT_EQ(Mode(dir / "ours"), 0700u);
  // Succeeds, yet the folder behind the link keeps its mode.
  EXPECT_TRUE(MakeFolder(dir / "link", 0700).ok());
  EXPECT_EQ(Mode(dir / "target"), 0755u) << "never changed through a link";
  if (canChown) {
    EXPECT_TRUE(MakeFolder(dir / "foreign", 0700).ok());
    EXPECT_EQ(Mode(dir / "foreign"), 0755u) << "another user's folder";
  }
  // Asking for a wider mode never opens a folder up.
  EXPECT_TRUE(MakeFolder(dir / "ours", 0755).ok());
  // The earlier narrowing to 0700 stays.
  EXPECT_EQ(Mode(dir / "ours"), 0700u);
}

TEST(FilePrimitives, WriteAllOnAnyDescriptor) {
  // A pipe larger than its buffer needs several writes; a closed socket
  // fails with its error, not with SIGPIPE.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // One MiB is more than a pipe buffers, so WriteAll must write repeatedly while the reader thread
  // drains it.
  const std::string big(1 << 20, 'z');
  std::string got;
  // The reader stops at end of file, which comes only after p[1] is closed.
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(p[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  });
  EXPECT_TRUE(WriteAll(p[1], big).ok());
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(got.size(), big.size());

  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  ::close(s[1]);
  // The peer is closed, so the write fails with the text of EPIPE instead of the process being
  // ended by SIGPIPE.
  EXPECT_EQ(WriteAll(s[0], "x").error(), "Broken pipe");
  ::close(s[0]);
}

TEST(FilePrimitives, ProtectedCreationAndAppend) {
  TempDir dir;
  const std::string path = dir / "secret";
  test::WriteFile(path, "old content", 0644);
  {
    // Opening over the existing 0644 file truncates it and leaves it 0600; the block closes the
    // descriptor before the file is read.
    auto fd = CreateProtectedFile(path);
    ASSERT_TRUE(fd.ok()) << fd.error();
    EXPECT_TRUE(WriteAll(fd.value().get(), "new").ok());
  }
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(Mode(path), 0600u);

  test::WriteFile(dir / "target", "keep", 0644);
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  // Both calls refuse a link at the path, and the target keeps its content.
  EXPECT_FALSE(CreateProtectedFile(dir / "link").ok());
  EXPECT_FALSE(AppendLine(dir / "link", "evil\n").ok());
  EXPECT_EQ(ReadFile(dir / "target"), "keep");

  // Lines are appended as given, CRLF included, into a new file of mode 0600.
  ASSERT_TRUE(AppendLine(dir / "log", "one\r\n").ok());
  ASSERT_TRUE(AppendLine(dir / "log", "two\r\n").ok());
  EXPECT_EQ(ReadFile(dir / "log"), "one\r\ntwo\r\n");
  EXPECT_EQ(Mode(dir / "log"), 0600u);
}

TEST(FilePrimitives, AtomicReplace) {
  TempDir dir;
  const std::string path = dir / "prefs.json";
  ASSERT_TRUE(ReplaceFileAtomically(path, "{\"a\":1}").ok());
  EXPECT_EQ(ReadFile(path), "{\"a\":1}");
  EXPECT_EQ(Mode(path), 0600u);
  // The third argument sets the file's mode; without it the mode is 0600.
  ASSERT_TRUE(ReplaceFileAtomically(path, "{\"a\":2}", 0644).ok());
  EXPECT_EQ(ReadFile(path), "{\"a\":2}");
  EXPECT_EQ(Mode(path), 0644u);

  // A link at the path is replaced, its target untouched.
  test::WriteFile(dir / "target", "keep", 0644);
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  // The link itself is replaced by a plain file; the target is not written through it.
  ASSERT_TRUE(ReplaceFileAtomically(dir / "link", "new").ok());
  EXPECT_EQ(ReadFile(dir / "target"), "keep");
  EXPECT_EQ(ReadFile(dir / "link"), "new");

  // A failed replace leaves the old file and no temporary file behind.
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  test::WriteFile(dir / "folder/inside", "x", 0600);
  // A folder cannot be replaced by a file, and its content survives.
  EXPECT_FALSE(ReplaceFileAtomically(dir / "folder", "over a folder").ok());
  EXPECT_EQ(ReadFile(dir / "folder/inside"), "x");
  EXPECT_FALSE(ReplaceFileAtomically(dir / "missing/file", "x").ok());
  // Counts names containing ".tmp-"; zero means neither failed replace left a temporary file in
  // the folder.
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    leftovers += entry.path().filename().string().find(".tmp-") != std::string::npos;
  }
  EXPECT_EQ(leftovers, 0);
}

TEST(ExecutableDirectory, IsTheFolderOfTheRunningProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  // The directory plus the last "/name" of the path rebuilds the path, so the directory has no
  // trailing slash.
  EXPECT_EQ(ExecutableDirectory() + path.substr(path.rfind('/')), path);
}

TEST(ApplicationSupportDirectory, IsTheProductsFolderUnderLocalAppData) {
  // The host's secret store and the client's files share this folder.
  tavrix::test::ScopedEnv env("XDG_DATA_HOME", "/data/u");
  // Under XDG_DATA_HOME the default vendor and product folder names are appended.
  EXPECT_EQ(ApplicationSupportDirectory(), "/data/u/Tavrix/Tavrix加速器");
  // With explicit arguments the result is base, vendor and product joined by slashes.
  EXPECT_EQ(ApplicationSupportDirectory("/b", "A_B", "C"), "/b/A_B/C");
  // An empty base gives an empty result rather than a relative path.
  EXPECT_EQ(ApplicationSupportDirectory(""), "");
}

}  // namespace
}  // namespace tavrix::platform
