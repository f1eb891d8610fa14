// The desktop parts of the client: the autostart entry, the auto-connect
// preference and the connect it starts, the log archive, and the app's side
// of the tray channels (the host's end is played by the test).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "app/app_context.h"
#include "client_rig.h"
#include "desktop/desktop_services.h"
#include "desktop/log_archive.h"
#include "desktop/xdg_desktop_integration.h"
#include "engine/method_channel.h"
#include "pump_until.h"
#include "scoped_env.h"
#include "testkit.h"

using namespace tavrix::client;
using tavrix::engine::EncodableMap;
using tavrix::engine::EncodableValue;

namespace {

// Keeps each test's settings in its own folder, with secrets held by a MemorySecretStore.
Preferences::Options PrefsIn(const QString& dir) {
  Preferences::Options options;
  options.appSupportDir = dir;
  options.secretStore = std::make_shared<MemorySecretStore>();
  return options;
}

TEST(Autostart, EntryIsWrittenValidatedAndRemoved) {
  QTemporaryDir dir;
  Preferences prefs(PrefsIn(dir.path()));
  XdgDesktopIntegration::Options options;
  options.autostartDir = dir.path() + QStringLiteral("/autostart");
  // The path holds a space, a dollar sign and double quotes, so the Exec line has to escape each
  // of them.
  options.executable = QStringLiteral("/opt/Tavrix $HOME/tavrix \"desktop\"");
  XdgDesktopIntegration desktop(prefs, options);
  EXPECT_FALSE(desktop.autostartEnabled());

  desktop.setAutostartEnabled(true);
  EXPECT_TRUE(desktop.autostartEnabled());
  const QString entry = testkit::readTextFile(desktop.autostartFilePath());
  // Expected: the whole path in double quotes, with a backslash before the dollar sign and before
  // each inner quote.
  EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"/opt/Tavrix \\$HOME/tavrix \\\"desktop\\\"\"")))
      << entry.toStdString();
  EXPECT_TRUE(entry.contains(QStringLiteral("Name=Tavrix加速器")));
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  // The desktop-file-validate check runs only where that tool is installed; elsewhere the string
  // checks above are all that is tested.
  if (!validator.isEmpty()) {
    const tavrix::test::ProgramRun check = tavrix::test::RunProgram(
        validator.toStdString(), {desktop.autostartFilePath().toStdString()}, {},
        std::chrono::seconds(10));
    EXPECT_EQ(check.exitCode, 0) << check.out;
  }

  // A desktop that switches the entry off instead of deleting it.
  testkit::writeTextFile(desktop.autostartFilePath(),
                         (entry + QStringLiteral("Hidden=true\n")).toUtf8());
  // A Hidden=true line makes the entry count as disabled even though the file is still there.
  EXPECT_FALSE(desktop.autostartEnabled());

  // Disabling deletes the file instead of marking it hidden.
  desktop.setAutostartEnabled(false);
  EXPECT_FALSE(QFile::exists(desktop.autostartFilePath()));
  EXPECT_FALSE(desktop.autostartEnabled());
}

TEST(Autostart, ExecQuoting) {
  // Each path maps to its expected Exec value: wrapped in double quotes, with backtick, dollar and
  // backslash escaped by a backslash, and a percent sign doubled.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/usr/bin/tavrix-desktop", "\"/usr/bin/tavrix-desktop\""},
      {"/home/a b/tavrix", "\"/home/a b/tavrix\""},
      {"/x/`id`$y\\z", "\"/x/\\`id\\`\\$y\\\\z\""},
      {"/x/100%", "\"/x/100%%\""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(XdgDesktopIntegration::quoteExec(QString::fromUtf8(in)), QString::fromUtf8(out));
  }
}

TEST(AutoConnect, PreferenceIsOffByDefaultAndKept) {
  QTemporaryDir dir;
  {
    Preferences prefs(PrefsIn(dir.path()));
    XdgDesktopIntegration desktop(prefs, {});
    testkit::run(desktop.load());
    EXPECT_FALSE(desktop.autoConnectEnabled());
    desktop.setAutoConnectEnabled(true);
    EXPECT_TRUE(desktop.autoConnectEnabled());
    // An awaited write of a throwaway key, so the settings are stored before this Preferences is
    // destroyed and a new one reads them.
    testkit::run(prefs.setString(QStringLiteral("flush"), QStringLiteral("1")));
  }
  // A fresh Preferences over the same folder shows the setting was persisted, not only held in
  // memory.
  Preferences again(PrefsIn(dir.path()));
  XdgDesktopIntegration desktop(again, {});
  testkit::run(desktop.load());
  EXPECT_TRUE(desktop.autoConnectEnabled());
}

// Reads a zip with Python's zipfile (an independent reader): name -> text.
std::map<std::string, std::string> ReadZip(const QString& path) {
  // testzip checks every member's CRC; a failed assertion gives a non-zero exit code, and stderr
  // is printed with the failure.
  const tavrix::test::ProgramRun python =
      tavrix::test::RunProgram("python3",
                               {"-c",
                                "import json,sys,zipfile\n"
                                "z=zipfile.ZipFile(sys.argv[1])\n"
                                "assert z.testzip() is None\n"
                                "print(json.dumps({n: z.read(n).decode() for n in z.namelist()}))",
                                path.toStdString()},
                               {}, std::chrono::seconds(20));
  EXPECT_EQ(python.exitCode, 0) << python.err;
  const auto json = nlohmann::json::parse(python.out);
  std::map<std::string, std::string> out;
  for (const auto& [name, text] : json.items()) out[name] = text.get<std::string>();
  return out;
}

TEST(LogArchive, HoldsTheReadableLogsRedacted) {
  QTemporaryDir dir;
  const QString client = dir.path() + QStringLiteral("/tvk_desktop.log");
  const QString runner = dir.path() + QStringLiteral("/runner.log");
  // The second line carries password and token values that must not reach the archive.
  testkit::writeTextFile(client,
                         "[2026-01-01T10:00:00] [INFO] connect node=101:香港\n"
                         "[2026-01-01T10:00:01] [INFO] sign-in password=hunter2 token=abc123\n");
  // CRLF endings in the runner log must be kept byte for byte.
  testkit::writeTextFile(runner, "[2026-01-01 10:00:02] start node=101\r\n");
  // The third source names a file that does not exist; it should be noted in the manifest rather
  // than make the export fail.
  const QList<LogSource> sources{
      {QStringLiteral("client.log"), client},
      {QStringLiteral("runner.log"), runner},
      {QStringLiteral("service.log"), dir.path() + QStringLiteral("/none.log")}};
  Preferences prefs(PrefsIn(dir.path()));
  XdgDesktopIntegration::Options options;
  options.logSources = sources;
  const QString target = dir.path() + QStringLiteral("/out/logs.zip");
  // The path callback always answers with the target, whose parent folder does not exist yet, so
  // the first export fails.
  options.askArchivePath = [&] { return target; };
  XdgDesktopIntegration desktop(prefs, options);

  // A folder that does not exist: the export fails with a reason.
  QString failure;
  QObject::connect(&desktop, &XdgDesktopIntegration::logExportFailed,
                   [&](const QString& m) { failure = m; });
  desktop.exportLogs();
  EXPECT_TRUE(failure.contains(QStringLiteral("Cannot write"))) << failure.toStdString();

  QDir().mkpath(dir.path() + QStringLiteral("/out"));
  QString exported;
  QObject::connect(&desktop, &XdgDesktopIntegration::logsExported,
                   [&](const QString& p) { exported = p; });
  desktop.exportLogs();
  EXPECT_EQ(exported, target);
  // The archive must be readable by neither group nor others.
  EXPECT_EQ(
      (QFile(target).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)).toInt(), 0);

  auto entries = ReadZip(target);
  // Three entries: the two existing logs and manifest.txt, with no entry for the missing source.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_NE(entries["client.log"].find("connect node=101:香港"), std::string::npos);
  EXPECT_EQ(entries["client.log"].find("hunter2"), std::string::npos);
  EXPECT_EQ(entries["client.log"].find("abc123"), std::string::npos);
  EXPECT_NE(entries["client.log"].find("<redacted>"), std::string::npos);
  EXPECT_EQ(entries["runner.log"], "[2026-01-01 10:00:02] start node=101\r\n");
  EXPECT_NE(entries["manifest.txt"].find("service.log: not present"), std::string::npos);
}

TEST(LogArchive, DefaultSourcesFollowTheSettings) {
  QTemporaryDir dir;
  tavrix::test::ScopedEnv env;
  // While the ProgramData folder holds no logs, the runner and service logs resolve under
  // XDG_DATA_HOME; once both files exist there, those paths win.
  env.Set("TAVRIX_PROGRAMDATA", (dir.path() + QStringLiteral("/pd")).toStdString());
  env.Set("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toStdString());
  QList<LogSource> sources = defaultLogSources();
  // Index 1 is the runner log and index 2 the service log.
  ASSERT_EQ(sources.size(), 4);
  EXPECT_EQ(sources[1].path, dir.path() + QStringLiteral("/data/TavrixVpn/runner.log"));
  EXPECT_EQ(sources[2].path, dir.path() + QStringLiteral("/data/TavrixVpnDebug/service.log"));
  QDir().mkpath(dir.path() + QStringLiteral("/pd/TavrixVpn"));
  testkit::writeTextFile(dir.path() + QStringLiteral("/pd/TavrixVpn/runner.log"), "x\n");
  testkit::writeTextFile(dir.path() + QStringLiteral("/pd/TavrixVpn/service.log"), "x\n");
  sources = defaultLogSources();
  EXPECT_EQ(sources[1].path, dir.path() + QStringLiteral("/pd/TavrixVpn/runner.log"));
  EXPECT_EQ(sources[2].path, dir.path() + QStringLiteral("/pd/TavrixVpn/service.log"));
}

// Writes past this many bytes fail (EFBIG) while it lives: a write failing
// on demand, for root too.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered and the hard one kept; with SIGXFSZ ignored, an oversized write
  // returns EFBIG instead of killing the process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the saved limit and signal handler, so the limit holds only within this object's
  // scope.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

unsigned FileMode(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  // Permission bits plus setuid, setgid and sticky, without the file-type bits.
  return st.st_mode & 07777;
}

// The files the desktop writes replace the old one whole: a write that fails
// leaves it as it was, one that succeeds gives the file its own mode.
TEST(DesktopFiles, AFailedWriteKeepsTheOldFileAndASuccessfulOneSetsTheMode) {
  QTemporaryDir dir;
  Preferences prefs(PrefsIn(dir.path()));
  XdgDesktopIntegration::Options options;
  options.autostartDir = dir.path() + QStringLiteral("/autostart");
  options.executable = QStringLiteral("/opt/tavrix/tavrix_desktop");
  options.logSources = QList<LogSource>{};
  XdgDesktopIntegration desktop(prefs, options);
  const QString archive = dir.path() + QStringLiteral("/logs.zip");

  struct Case {
    const char* name;
    QString path;
    std::function<void()> write;
    unsigned mode;  // after a successful write over a 0644 file
  };
  // The archive must end up 0600 even over a 0644 file, while the autostart entry keeps 0644.
  const Case cases[] = {
      {"log archive", archive, [&] { desktop.exportLogsTo(archive); }, 0600},
      {"autostart entry", desktop.autostartFilePath(), [&] { desktop.setAutostartEnabled(true); },
       0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir().mkpath(QFileInfo(c.path).absolutePath());
    testkit::writeTextFile(c.path, "old");
    // Each case starts from a file holding "old" with mode 0644, so a failed write can be told
    // from a successful one by content and mode.
    ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), 0644), 0);
    {
      // The test expects both writers to fail under a 16-byte limit, since what either one writes
      // is longer.
      FileSizeLimit limit(16);
      try {
        // A throw is accepted here, because only the file left on disk is checked.
        c.write();
      } catch (const std::exception&) {
        // The archive's caller hears of it; the entry's failure is logged.
      }
    }
    EXPECT_EQ(testkit::readTextFile(c.path), QStringLiteral("old"));
    EXPECT_EQ(FileMode(c.path), 0644u);
    // Only the target file may remain; a temporary file left by the failed attempt would raise the
    // count above one.
    EXPECT_EQ(QDir(QFileInfo(c.path).absolutePath()).entryList(QDir::Files).size(), 1)
        << "a temporary file was left behind";

    // Without the limit the same write must succeed, replace the content and set the case's mode.
    c.write();
    EXPECT_NE(testkit::readTextFile(c.path), QStringLiteral("old"));
    EXPECT_EQ(FileMode(c.path), c.mode);
  }
  // Called directly, writeLogArchive reports a failed write by throwing std::runtime_error.
  EXPECT_THROW(
      {
        FileSizeLimit limit(16);
        writeLogArchive(archive, {});
      },
      std::runtime_error);
}

// The host's ends of the tray channels.
class FakeTrayHost {
 public:
  // Records each status the app sends on tavrix/tray and answers every call with the latest status
  // and the last triggered action; Trigger sends a menu action on tavrix/tray_actions.
  explicit FakeTrayHost(tavrix::engine::BinaryMessenger* host)
      : tray_(host, "tavrix/tray"), actions_(host, "tavrix/tray_actions") {
    tray_.SetMethodCallHandler([this](const tavrix::engine::MethodCall& call,
                                      std::unique_ptr<tavrix::engine::MethodResult> result) {
      if (call.method == "setStatus") {
        const auto& args = *call.arguments.GetIf<EncodableMap>();
        statuses.push_back(*args.at("status").GetIf<std::string>());
      }
      // Before any setStatus arrives, the reported status is disconnected.
      result->Success(EncodableMap{{"status", statuses.empty() ? "disconnected" : statuses.back()},
                                   {"lastAction", lastAction}});
    });
  }
  void Trigger(const std::string& action) {
    // Set before sending, so the app's next tray call sees this action echoed back.
    lastAction = action;
    actions_.InvokeMethod(action, EncodableValue());
  }
  std::vector<std::string> statuses;
  std::string lastAction = "none";

 private:
  tavrix::engine::MethodChannel tray_;
  tavrix::engine::MethodChannel actions_;
};

class DesktopServicesTest : public testing::Test {
 protected:
  // Each test logs to its own file and starts from a reset simulator.
  DesktopServicesTest() {
    AppLogger::setLogFilePath(dir_.path() + QStringLiteral("/app.log"));
    testkit::Sim::get().reset();
  }

  // The client on this test's messenger, whose tray host it shares.
  std::unique_ptr<tavrix::test::ClientRig> MakeClient() {
    AppContext::Options options =
        tavrix::test::ClientRig::simOptions(dir_.path() + QStringLiteral("/app"));
    // The client under test must still reach the simulator with this trailing slash.
    options.apiBaseUrl += QStringLiteral("/");  // as a setting may give it
    // The hub's app handle puts the client on the same messenger as host_.
    options.messenger = hub_.appHandle();
    return std::make_unique<tavrix::test::ClientRig>(std::move(options));
  }

  static DesktopServices::Services ServicesOf(tavrix::test::ClientRig& client) {
    AppContext& context = client.context();
    return {context.preferences(), context.vpn(), context.catalog(), context.sleepResume()};
  }

  QTemporaryDir dir_;
  tavrix::engine::MessengerHub hub_;
  // Declared after hub_, so it is built from a live hub and destroyed before it.
  FakeTrayHost host_{hub_.host()};
};

TEST_F(DesktopServicesTest, TrayHearsEveryStatusAndItsMenuDrivesTheApp) {
  auto client = MakeClient();
  XdgDesktopIntegration::Options options;
  QString asked;
  options.askArchivePath = [&] {
    asked = QStringLiteral("asked");
    return QString();  // the user cancels
  };
  // DesktopServices sends a status on its own, so the first status the host records must be
  // disconnected.
  DesktopServices desktop(ServicesOf(*client), hub_.appHandle(), options);
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return !host_.statuses.empty(); }));
  EXPECT_EQ(host_.statuses.front(), "disconnected");
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return !desktop.tray().trayState().isEmpty(); }));
  EXPECT_EQ(desktop.tray().trayState().value(QStringLiteral("status")).toString(),
            QStringLiteral("disconnected"));

  // The export action asks for a path; the test checks only that it was asked and that the host
  // sees the action echoed back.
  host_.Trigger("exportLogs");
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return !asked.isEmpty(); }));
  ASSERT_TRUE(tavrix::test::PumpUntil([&] {
    return desktop.tray().trayState().value(QStringLiteral("lastAction")).toString() ==
           QStringLiteral("exportLogs");
  }));

  // Connect from the tray: the home screen's connect action runs (with its
  // sign-in and plan prompts), never the controller by itself.
  testkit::run(client->session().initialize(), 30000);
  ASSERT_TRUE(client->catalog().selected());
  // With no connect action set, the tray's connect does nothing: the VPN stays disconnected for
  // 200 ms.
  host_.Trigger("connect");
  EXPECT_TRUE(tavrix::test::StaysFalseFor(
      200, [&] { return client->vpn().status() != VpnStatus::disconnected; }));
  int connects = 0;
  desktop.setConnectAction([&] { ++connects; });
  host_.Trigger("connect");
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return connects == 1; }, 10000));
  // The action ran once and the VPN controller itself was never told to connect.
  EXPECT_EQ(client->vpn().status(), VpnStatus::disconnected);
}

TEST_F(DesktopServicesTest, AutoConnectOnlyWhenAskedForAndALineIsKnown) {
  auto client = MakeClient();
  DesktopServices desktop(ServicesOf(*client), hub_.appHandle());
  // sessionReady answers whether it started a connect; here it declines because auto-connect is
  // off.
  EXPECT_FALSE(testkit::run(desktop.sessionReady()));  // off by default
  EXPECT_EQ(client->vpn().status(), VpnStatus::disconnected);

  desktop.integration().setAutoConnectEnabled(true);
  // A new instance reads the stored preference, but with no line selected yet it still declines.
  DesktopServices again(ServicesOf(*client), hub_.appHandle());
  EXPECT_FALSE(testkit::run(again.sessionReady()));  // no line yet
  EXPECT_FALSE(testkit::run(again.sessionReady()));  // only once per start

  testkit::run(client->session().initialize(), 30000);
  ASSERT_TRUE(client->catalog().selected());
  // Only after the session has selected a line does an instance with the preference on start a
  // connect, and it does so through the connect action.
  DesktopServices third(ServicesOf(*client), hub_.appHandle());
  int connects = 0;
  third.setConnectAction([&] { ++connects; });
  EXPECT_TRUE(testkit::run(third.sessionReady()));
  // The home screen's connect action, not the controller by itself.
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(client->vpn().status(), VpnStatus::disconnected);
}

}  // namespace
