// The host program itself under the offscreen platform: copied with the test
// app library into a folder laid out like an installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>

#include "host_test_main.h"
#include "host_test_util.h"
#include "messages.h"
#include "platform/fd.h"
#include "platform/folders.h"
#include "service_process.h"
#include "temp_dir.h"

namespace tavrix::host {
namespace {

using host::test::Child;
using tavrix::test::FileExists;
using tavrix::test::ReadFile;

// Each test gets two fresh temporary folders: install_ is laid out like an installation with the
// host binary and the test app at data/app.so, and root_ holds the runtime, data, service, message
// and marker files the host uses.
class StartupTest : public ::testing::Test {
 protected:
  // The whole layout exists before any host starts; run and svc are made 0700, programdata 0755,
  // and data inside install_ receives the app library.
  StartupTest() {
    std::filesystem::create_directories(install_ / "data");
    host::test::CopyExecutable(host::test::RequiredEnv("TAVRIX_DESKTOP_BINARY"),
                               install_ / "tavrix_desktop");
    std::filesystem::copy_file(host::test::RequiredEnv("TAVRIX_TEST_APP"),
                               install_ / "data/app.so");
    platform::MakeDirectory(root_ / "run", 0700);
    platform::MakeDirectory(root_ / "programdata", 0755);
    platform::MakeDirectory(root_ / "svc", 0700);
  }

  // Every host runs offscreen, with its runtime and data homes under root_ and the given service
  // socket; the message sink and marker variables point at the files the tests read back, so every
  // observed event goes through one of them.
  std::map<std::string, std::string> Env(const std::string& socket) const {
    return {{"QT_QPA_PLATFORM", "offscreen"},    {"XDG_RUNTIME_DIR", root_ / "run"},
            {"XDG_DATA_HOME", root_ / "xdg"},    {"TAVRIX_PROGRAMDATA", root_ / "programdata"},
            {"TAVRIX_PIPE_PATH", socket},        {"TAVRIX_HOST_MESSAGE_SINK", Messages()},
            {"TAVRIX_TEST_APP_MARKER", Marker()}};
  }
  // The host's own output goes to root_/host.out, which failing assertions print through
  // HostOutput.
  std::unique_ptr<Child> StartHost(std::map<std::string, std::string> env,
                                   std::vector<std::string> args = {}) const {
    return std::make_unique<Child>(install_ / "tavrix_desktop", args, env, root_ / "host.out");
  }
  // A process whose program file carries `name`, like a running client would.
  std::unique_ptr<Child> StartNamedProcess(const std::string& name) const {
    // Copying sleep under the given name gives the process a program file that carries that name;
    // it sleeps 60 seconds, longer than any wait in these tests.
    host::test::CopyExecutable("/bin/sleep", root_ / name);
    return std::make_unique<Child>(root_ / name, std::vector<std::string>{"60"});
  }

  std::string Messages() const { return root_ / "messages.txt"; }
  std::string Marker() const { return root_ / "marker.txt"; }
  // A file that never appeared reads as empty, so an expectation of "" holds both when nothing was
  // written and when the file was never made.
  std::string MessagesText() const { return FileExists(Messages()) ? ReadFile(Messages()) : ""; }
  std::string MarkerText() const { return FileExists(Marker()) ? ReadFile(Marker()) : ""; }
  std::string HostOutput() const {
    return FileExists(root_ / "host.out") ? ReadFile(root_ / "host.out") : "";
  }

  tavrix::test::TempDir root_;
  tavrix::test::TempDir install_;
};

TEST_F(StartupTest, LoadsTheAppShowsTheWindowAfterItsFirstFrameAndServesTheChannel) {
  tavrix::test::ServiceProcess service(root_ / "svc");
  // Only the full 14-character prefix marks the other client.
  auto lookalike = StartNamedProcess("korvel_deskto");

  // The test app quits after its status call, so the host must end by itself with code 0 within 30
  // seconds; the lookalike is still running, one character short of the other client's name.
  auto host = StartHost(Env(service.socketPath()), {"--flavor", "test"});
  std::optional<int> rc = host->Wait(std::chrono::seconds(30));
  ASSERT_TRUE(rc.has_value()) << "the host did not end; marker:\n" << MarkerText();
  EXPECT_EQ(*rc, 0) << HostOutput();

  const std::string marker = MarkerText();
  // The entry ran with the program's arguments while the window was hidden,
  // the window came up with its title and logical size, and a channel call
  // went through the bridge to the real service.
  EXPECT_NE(marker.find("entry args=--flavor test visible=no\n"), std::string::npos) << marker;
  EXPECT_NE(marker.find("shown 315x682 at 10,10 title=Tavrix加速器\n"), std::string::npos)
      << marker;
  EXPECT_NE(marker.find("status ok disconnected\n"), std::string::npos) << marker;
  // Nothing reached the sink, so the lookalike was not taken for the other client.
  EXPECT_EQ(MessagesText(), "");
}

TEST_F(StartupTest, ASecondInstanceEndsAtOnceWithoutAWord) {
  // The running copy's lock, held here.
  platform::UniqueFd lock(::open((root_ / "run/TavrixAccelerator.SingleInstance.lock").c_str(),
                                 O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // LOCK_NB makes this assertion fail instead of waiting if the lock is already held; once taken,
  // the host sees a running copy and must exit 0 with no marker and no message.
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);

  // The socket path does not exist, so the host must end before it needs a service.
  auto host = StartHost(Env(root_ / "absent.sock"));
  std::optional<int> rc = host->Wait(std::chrono::seconds(10));
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(MarkerText(), "");
  EXPECT_EQ(MessagesText(), "");
}

TEST_F(StartupTest, TheOtherClientAtStartGetsTheStartMessageAndNoWindow) {
  // The name is in capitals, yet the host still treats it as the other client.
  auto other = StartNamedProcess("KORVEL_DESKTOP_PRO");
  auto host = StartHost(Env(root_ / "absent.sock"));
  std::optional<int> rc = host->Wait(std::chrono::seconds(10));
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  // One sink line per message: the caption, a bar, the text, and a newline.
  EXPECT_EQ(MessagesText(), std::string(kCaption) + "|" + kOtherClientAtStartText + "\n");
  EXPECT_EQ(MarkerText(), "") << "no app may be loaded";
}

TEST_F(StartupTest, TheOtherClientStartingLaterClosesTheWindowAfterTheMessage) {
  tavrix::test::ServiceProcess service(root_ / "svc");
  auto env = Env(service.socketPath());
  // Keeps the test app from quitting after its status call, so the host stays up until the
  // running-process watch reacts.
  env["TAVRIX_TEST_APP_STAY"] = "1";
  auto host = StartHost(env);
  ASSERT_TRUE(tavrix::test::WaitUntil(
      [&] { return MarkerText().find("status ") != std::string::npos; }, 30000))
      << MarkerText() << HostOutput();
  // A zero wait only checks that the host has not exited yet.
  EXPECT_FALSE(host->Wait(std::chrono::milliseconds(0)).has_value())
      << "the host must keep running";

  // Started only after the app reported its status, so the host must notice it while running
  // rather than at start.
  auto other = StartNamedProcess("korvel_desktop");
  std::optional<int> rc = host->Wait(std::chrono::seconds(10));
  ASSERT_TRUE(rc.has_value()) << "the watch did not close the host";
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(MessagesText(), std::string(kCaption) + "|" + kOtherClientWhileRunningText + "\n");
}

}  // namespace
}  // namespace tavrix::host
