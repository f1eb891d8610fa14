// The runtime folder, its files and the service log, the error texts and the
// process layer on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "engine_state.h"
#include "openvpn_runner.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime.h"
#include "service_log.h"
#include "win_test_support.h"

namespace tavrix::service {
namespace {

using wintest::FileExists;
using wintest::ReadFile;
using wintest::TempFolder;

// Both TAVRIX_PROGRAMDATA and XDG_DATA_HOME point at the temporary folder, so the runtime folder
// is made there in either mode.
class RuntimeTest : public ::testing::Test {
 protected:
  TempFolder folder;
  wintest::ScopedEnv env{{"TAVRIX_PROGRAMDATA", folder.path()}, {"XDG_DATA_HOME", folder.path()}};
  // Console mode is process-wide state; resetting it lets each test start in service mode, as the
  // folder test expects.
  void TearDown() override { SetConsoleMode(false); }
};

TEST(ErrorText, SystemTextTrimmedAndUnknownCodesInUnsignedDecimal) {
  // System text must come back with its trailing CR, LF and spaces trimmed, and without the
  // "Windows error" fallback.
  const std::string notFound = WindowsErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(notFound.empty());
  EXPECT_NE(notFound.back(), '\n');
  EXPECT_NE(notFound.back(), '\r');
  EXPECT_NE(notFound.back(), ' ');
  EXPECT_EQ(notFound.find("Windows error"), std::string::npos);
  // Unknown codes print as unsigned decimal: 0xE0001234 is 3758096384 + 4660 = 3758101044, not the
  // signed -536866252.
  EXPECT_EQ(WindowsErrorText(0xE0001234u), "Windows error 3758101044");
}

// Service mode uses TavrixVpn with plain names; console mode uses TavrixVpnDebug with "-console"
// names, so the two modes never share files.
TEST_F(RuntimeTest, FolderAndFileNamesFollowTheMode) {
  EXPECT_EQ(RuntimeDirectory(), folder.path() + "\\TavrixVpn");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kCredentials), "auth.txt");
  SetConsoleMode(true);
  EXPECT_EQ(RuntimeDirectory(), folder.path() + "\\TavrixVpnDebug");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kCredentials), "auth-console.txt");
  EXPECT_STREQ(RuntimeFileName(RuntimeFile::kOpenVpnProfile), "current-console.ovpn");
  ASSERT_TRUE(CreateRuntimeDirectory().ok());
  EXPECT_TRUE(FileExists(RuntimeDirectory()));
}

TEST_F(RuntimeTest, ProtectedFilesKeepEveryByteAndRefuseOversizedContent) {
  ASSERT_TRUE(CreateRuntimeDirectory().ok());
  const std::string path = RuntimeFilePath(RuntimeFile::kOpenVpnProfile);
  // CR LF and NUL bytes survive: files are binary.
  const std::string content = std::string("client\r\ndev tun\n\0x", 18);
  ASSERT_TRUE(WriteProtectedFile(path, content).ok());
  EXPECT_EQ(ReadFile(path), content);
  // A shorter second write truncates.
  ASSERT_TRUE(WriteProtectedFile(path, "x").ok());
  EXPECT_EQ(ReadFile(path), "x");
  // Exactly kMaxProtectedFileSize bytes are accepted; one byte more is refused with an error.
  EXPECT_TRUE(WriteProtectedFile(path, std::string(kMaxProtectedFileSize, 'a')).ok());
  Status tooLarge = WriteProtectedFile(path, std::string(kMaxProtectedFileSize + 1, 'a'));
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error(), "File content is too large.");
}

TEST_F(RuntimeTest, FileTailIsTheLastBytesOrNothing) {
  ASSERT_TRUE(CreateRuntimeDirectory().ok());
  std::string content;
  // Numbered CR LF lines are cut to exactly 100000 bytes, so a 65536-byte tail starts at offset
  // 34464.
  for (int i = 0; content.size() < 100000; ++i) content += std::to_string(i) + "\r\n";
  content.resize(100000);
  const std::string path = RuntimeFilePath(RuntimeFile::kOpenVpnLog);
  wintest::WriteFile(path, content);
  EXPECT_EQ(ReadFileTail(path, 65536), content.substr(100000 - 65536));
  // A limit above the file size returns the whole file, and a missing file gives an empty string.
  EXPECT_EQ(ReadFileTail(path, 200000), content);
  EXPECT_EQ(ReadFileTail(folder / "missing.log", 10), "");
}

TEST_F(RuntimeTest, ServiceLogLinesAreStampedAndEndInCrLf) {
  ServiceLog("Console pipe server started.");
  // An embedded LF is written unchanged; only the end of each line becomes CR LF.
  ServiceLog(std::string("node\nname"));
  const std::string log = ReadFile(RuntimeFilePath(RuntimeFile::kServiceLog));
  EXPECT_TRUE(std::regex_match(
      log, std::regex("\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] Console pipe server "
                      "started\\.\r\n\\[[^\\]]+\\] node\nname\r\n")))
      << log;
}

// The log is held open between lines; rolling over renames it away (over an
// older service.log.1) and starts a new one.
TEST_F(RuntimeTest, ServiceLogRollsOverPastItsSize) {
  const std::string path = RuntimeFilePath(RuntimeFile::kServiceLog);
  ServiceLog("first");
  // An existing service.log.1 is replaced by the rollover, not appended to.
  wintest::WriteFile(path + ".1", "older");
  {
    // The file is opened with share modes that let another writer append while the service log
    // keeps its own handle open.
    std::ofstream grow(std::filesystem::u8path(path), std::ios::binary | std::ios::app);
    grow << std::string(kServiceLogRollOver, 'x');
  }
  ServiceLog("second");
  // The old file is the padding plus the first line: a 21-byte stamp, a space, "first" and CR LF,
  // 29 bytes in all.
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::u8path(path + ".1")),
            kServiceLogRollOver + 29);
  const std::string fresh = ReadFile(path);
  EXPECT_NE(fresh.find("] second\r\n"), std::string::npos) << fresh;
  EXPECT_EQ(fresh.find("first"), std::string::npos);
}

TEST_F(RuntimeTest, StopWithoutEngineRemovesTheRuntimeFiles) {
  ASSERT_TRUE(CreateRuntimeDirectory().ok());
  // With no engine running, stop still succeeds and removes the credentials, pid, profile and
  // sing-box files, but keeps the OpenVPN log.
  for (RuntimeFile file : {RuntimeFile::kCredentials, RuntimeFile::kPidFile,
                           RuntimeFile::kOpenVpnProfile, RuntimeFile::kSingBoxConfig}) {
    ASSERT_TRUE(WriteProtectedFile(RuntimeFilePath(file), "x").ok());
  }
  wintest::WriteFile(RuntimeFilePath(RuntimeFile::kOpenVpnLog), "kept");
  EXPECT_TRUE(StopEngineProcess());
  EXPECT_FALSE(FileExists(RuntimeFilePath(RuntimeFile::kCredentials)));
  EXPECT_FALSE(FileExists(RuntimeFilePath(RuntimeFile::kPidFile)));
  EXPECT_FALSE(FileExists(RuntimeFilePath(RuntimeFile::kOpenVpnProfile)));
  EXPECT_FALSE(FileExists(RuntimeFilePath(RuntimeFile::kSingBoxConfig)));
  EXPECT_TRUE(FileExists(RuntimeFilePath(RuntimeFile::kOpenVpnLog)));
}

TEST(Paths, JoinDirectoryAndEngineSearchList) {
  // An empty directory gives the bare name, and a trailing backslash is not doubled.
  EXPECT_EQ(JoinPath("", "a.txt"), "a.txt");
  EXPECT_EQ(JoinPath("C:\\x\\", "a.txt"), "C:\\x\\a.txt");
  EXPECT_EQ(DirectoryOf("TavrixVpnSvc.exe"), ".");
  EXPECT_EQ(DirectoryOf("C:\\svc\\TavrixVpnSvc.exe"), "C:\\svc");
  // Order matters: the folder's own openvpn\bin comes first, then the service folder itself, then
  // the two Program Files installs.
  const auto list = OpenVpnSearchList("C:\\svc");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "C:\\svc\\openvpn\\bin\\openvpn.exe");
  EXPECT_EQ(list[1], "C:\\svc\\openvpn.exe");
  EXPECT_EQ(list[2], "C:\\Program Files\\OpenVPN\\bin\\openvpn.exe");
  EXPECT_EQ(list[3], "C:\\Program Files (x86)\\OpenVPN\\bin\\openvpn.exe");
}

TEST(Paths, FirstExistingSkipsFolders) {
  TempFolder folder;
  // A folder named openvpn.exe is passed over, so the first regular file is returned.
  wintest::MakeFolder(folder / "openvpn.exe");
  wintest::WriteFile(folder / "second.exe", "MZ");
  EXPECT_EQ(FindFirstExisting({folder / "openvpn.exe", folder / "second.exe"}),
            folder / "second.exe");
}

TEST(OpenVpnDevice, WindowsAndLinuxFormsNameTheDevice) {
  // Windows forms take the name between the brackets; the Linux form takes the word before
  // "opened". Empty brackets and unknown prefixes give an empty name.
  EXPECT_EQ(OpenVpnDeviceOf("wintun device [OpenVPN Wintun] opened"), "OpenVPN Wintun");
  EXPECT_EQ(OpenVpnDeviceOf("tap-windows6 device [Local Area Connection 2] opened"),
            "Local Area Connection 2");
  EXPECT_EQ(OpenVpnDeviceOf("TUN/TAP device tun0 opened"), "tun0");
  EXPECT_EQ(OpenVpnDeviceOf("wintun device [] opened"), "");
  EXPECT_EQ(OpenVpnDeviceOf("someone device [x] opened"), "");
}

// A started engine runs without a window in the job; "terminate" ends it
// within the bound and the exit code query sees it gone.
TEST(Process, SpawnWithOutputThenTerminate) {
  TempFolder folder;
  const std::string fake = wintest::ProgramFolder() + "\\" + TAVRIX_FAKE_OPENVPN;
  // The profile has no auth-user-pass, so the engine reads no user name and runs until it is
  // ended.
  wintest::WriteFile(folder / "profile.ovpn", "client\n");
  platform::SpawnOptions options;
  options.executable = fake;
  options.arguments = {"--config", folder / "profile.ovpn", "--log-append", folder / "engine.log"};
  options.workingDirectory = folder.path();
  options.extraEnvironment = {"OPENSSL_MODULES=" + folder.path()};
  auto spawned = platform::SpawnProcess(options);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  auto& process = *spawned.value();
  EXPECT_GT(process.pid(), 0);
  ASSERT_TRUE(wintest::WaitUntil([&] {
    return ReadFile(folder / "engine.log").find("Initialization Sequence Completed") !=
           std::string::npos;
  }));
  EXPECT_TRUE(process.IsRunning());
  // The executable query must return a path containing a separator, not just a bare file name.
  EXPECT_EQ(platform::ProcessExecutable(process.pid()).find_last_of("\\/") != std::string::npos,
            true);
  EXPECT_TRUE(platform::ProcessStartTime(process.pid()).has_value());
  // After Terminate returns true, the process is no longer running and its exit code reads as 0.
  EXPECT_TRUE(process.Terminate(std::chrono::milliseconds(0), std::chrono::seconds(5)));
  EXPECT_FALSE(process.IsRunning());
  EXPECT_EQ(process.exitCode(), 0);
}

TEST(Process, FailingEngineAndMissingProgram) {
  TempFolder folder;
  const std::string fake = wintest::ProgramFolder() + "\\" + TAVRIX_FAKE_OPENVPN;
  // The first line of the credentials file is "fail", so the engine exits with code 1. The
  // unquoted path form is read up to a space or a line end.
  wintest::WriteFile(folder / "auth.txt", "fail\nsecret\n");
  wintest::WriteFile(folder / "profile.ovpn",
                     "client\nauth-user-pass " + (folder / "auth.txt") + "\n");
  platform::SpawnOptions options;
  options.executable = fake;
  options.arguments = {"--config", folder / "profile.ovpn", "--log-append", folder / "engine.log"};
  auto spawned = platform::SpawnProcess(options);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  ASSERT_TRUE(spawned.value()->WaitForExit(std::chrono::seconds(10)));
  EXPECT_EQ(spawned.value()->exitCode(), 1);

  options.executable = folder / "missing.exe";
  auto missing = platform::SpawnProcess(options);
  ASSERT_FALSE(missing.ok());
  // A missing program fails at the spawn itself, with the system text for file not found.
  EXPECT_EQ(missing.error(), WindowsErrorText(ERROR_FILE_NOT_FOUND));
}

TEST(Process, CommandLineQuotingReadsBackAsTheArguments) {
  // Arguments containing spaces are quoted. An empty argument becomes "", and inner quotes are
  // escaped with a backslash.
  EXPECT_EQ(platform::BuildCommandLine("C:\\Program Files\\a.exe", {"--config", "C:\\x y\\p.ovpn"}),
            "\"C:\\Program Files\\a.exe\" --config \"C:\\x y\\p.ovpn\"");
  EXPECT_EQ(platform::BuildCommandLine("a.exe", {"", "say \"hi\"", "end\\"}),
            "a.exe \"\" \"say \\\"hi\\\"\" end\\");
  // A trailing backslash inside quotes is doubled so that it does not escape the closing quote;
  // unquoted, as with end\, it stays single.
  EXPECT_EQ(platform::BuildCommandLine("a.exe", {"trailing dir\\"}), "a.exe \"trailing dir\\\\\"");
}

}  // namespace
}  // namespace tavrix::service
