// Preferences, the token store with its fallbacks, device identity and the
// take-over of earlier installations' folders, on real files.
#include "core/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/app_logger.h"
#include "core/device_identity.h"
#include "testkit.h"

using namespace tavrix::client;
using namespace std::chrono_literals;

namespace {

// A secret store that fails or never answers, as a broken or hung plug-in.
class BrokenSecretStore : public SecretStore {
 public:
  // Throws makes every call fail at once with std::runtime_error; Hangs makes every call wait ten
  // seconds, far longer than the limit TokenFallbacks gives Preferences (50 ms).
  enum class Mode { Throws, Hangs };
  explicit BrokenSecretStore(Mode mode) : mode_(mode) {}
  // misbehave either throws or sleeps before co_return, so a caller only sees "never" if it waits
  // the full ten seconds.
  QCoro::Task<std::optional<QString>> read(QString) override {
    co_await misbehave();
    co_return QStringLiteral("never");
  }
  // write and remove misbehave the same way read does, so saving and clearing a token fail just as
  // reading does.
  QCoro::Task<> write(QString, QString) override { co_await misbehave(); }
  QCoro::Task<> remove(QString) override { co_await misbehave(); }

 private:
  // In Throws mode the exception is raised inside the coroutine, so it reaches the caller when the
  // task is awaited, not when it is created.
  QCoro::Task<> misbehave() {
    if (mode_ == Mode::Throws) throw std::runtime_error("secret store unavailable");
    co_await QCoro::sleepFor(10s);
  }
  Mode mode_;
};

// Returns the permission bits of the file, for example 0600 for owner read and write only, or -1
// when stat fails, as for a missing file; encodeName lets non-ASCII folder names such as the
// current one reach stat.
int modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

// A missing, unreadable or non-object file gives an empty object, so value() and contains() report
// absence instead of failing.
QJsonObject readJson(const QString& path) {
  return QJsonDocument::fromJson(testkit::readTextFile(path).toUtf8()).object();
}

// Each test gets a fresh temporary root with a company folder and, below it, the current
// installation folder; neither exists on disk until a test or Preferences creates it.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    company = root.path() + QStringLiteral("/Tavrix");
    current = company + QStringLiteral("/Tavrix加速器");
    // Logging goes into the temporary root so a test can read what was logged
    // (CorruptPreferenceFileIsSetAsideNotLost does) without touching a real log.
    AppLogger::setLogFilePath(root.path() + QStringLiteral("/app.log"));
  }

  // A null store makes Preferences use its default file-backed store, which
  // LegacySecretStoreFileStaysReadable relies on; limit is how long Preferences waits for the
  // secret store.
  std::unique_ptr<Preferences> open(std::shared_ptr<SecretStore> store = nullptr,
                                    std::chrono::milliseconds limit = 2000ms) {
    return std::make_unique<Preferences>(Preferences::Options{current, std::move(store), limit});
  }

  // A folder of an earlier installation holding the given preference members.
  QString legacy(const QString& name, const QJsonObject& prefs, int ageSeconds) {
    // Creates a sibling of the current folder with a preference file, then backdates the folder's
    // own modification time by ageSeconds, so a test sets which legacy folder is newest.
    const QString dir = company + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    testkit::writeTextFile(dir + QStringLiteral("/shared_preferences.json"),
                           QJsonDocument(prefs).toJson());
    const QDateTime when = QDateTime::currentDateTime().addSecs(-ageSeconds);
    // The file is written before the time is set, because adding a file to the folder would move
    // its modification time again; setFileTime needs an open device, hence the read-only open.
    QFile d(dir);
    d.open(QIODevice::ReadOnly);
    d.setFileTime(when, QFileDevice::FileModificationTime);
    return dir;
  }

  // QTemporaryDir deletes the whole tree when the fixture is destroyed, so no files carry over
  // from one test to the next.
  QTemporaryDir root;
  QString company;
  QString current;
};

TEST_F(PreferencesTest, FirstStartCreatesOneStableDeviceUuid) {
  auto prefs = open(std::make_shared<MemorySecretStore>());
  const QString uuid = testkit::run(prefs->deviceUuid());
  // Only lowercase version-4 UUIDs match: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
          .match(uuid)
          .hasMatch())
      << uuid.toStdString();
  // A second call must return the stored id, not generate another.
  EXPECT_EQ(testkit::run(prefs->deviceUuid()), uuid);
  // Two fresh ids differ, so the equality above comes from storage and not from a fixed value.
  EXPECT_NE(generateUuidV4(), generateUuidV4());

  // Stored with the member prefix, in a private file, and read back by the next run.
  const QString file = current + QStringLiteral("/shared_preferences.json");
  // The getter names carry no prefix, but on disk the member is stored under the "flutter."
  // prefix.
  EXPECT_EQ(readJson(file).value(QStringLiteral("flutter.device_uuid")).toString(), uuid);
  // 0600: only the owner may read or write the preference file.
  EXPECT_EQ(modeOf(file), 0600);
  // A new Preferences with a new, empty secret store still gets the same id, so the id lives in
  // the preference file.
  EXPECT_EQ(testkit::run(open(std::make_shared<MemorySecretStore>())->deviceUuid()), uuid);
}

TEST_F(PreferencesTest, TypedValuesAndSmallAccessors) {
  auto prefs = open(std::make_shared<MemorySecretStore>());
  // On a fresh file both flags read false and no node is selected.
  EXPECT_FALSE(testkit::run(prefs->autoGuestLoginDisabled()));
  EXPECT_FALSE(testkit::run(prefs->isAgreement()));
  EXPECT_EQ(testkit::run(prefs->selectedNodeId()), std::nullopt);
  testkit::run(prefs->setAutoGuestLoginDisabled(true));
  testkit::run(prefs->setAgreementAccepted());
  // -1 is accepted but reads back as no selection.
  testkit::run(prefs->setSelectedNodeId(-1));
  EXPECT_EQ(testkit::run(prefs->selectedNodeId()), std::nullopt);
  testkit::run(prefs->setSelectedNodeId(301));
  // 1714558830123 needs 41 bits, so this checks that integers survive the JSON file at full 64-bit
  // width.
  testkit::run(prefs->setInt(QStringLiteral("smart_routing_last_fetch_ms"), 1714558830123LL));
  testkit::run(prefs->setStringList(QStringLiteral("smart_routing_dns_servers"),
                                    {QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29")}));

  // A second object reads from disk, so these checks prove persistence and not an in-memory cache.
  auto again = open(std::make_shared<MemorySecretStore>());
  EXPECT_TRUE(testkit::run(again->autoGuestLoginDisabled()));
  EXPECT_TRUE(testkit::run(again->isAgreement()));
  EXPECT_EQ(testkit::run(again->selectedNodeId()), 301);
  EXPECT_EQ(testkit::run(again->getInt(QStringLiteral("smart_routing_last_fetch_ms"))),
            1714558830123LL);
  EXPECT_EQ(testkit::run(again->getStringList(QStringLiteral("smart_routing_dns_servers"))),
            QStringList({QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29")}));
  // A member of another type reads as nothing.
  EXPECT_EQ(testkit::run(again->getString(QStringLiteral("selected_node_id"))), std::nullopt);
  // A fresh object no longer sees the node, so removal reaches the file.
  testkit::run(again->remove(QStringLiteral("selected_node_id")));
  EXPECT_EQ(testkit::run(open(std::make_shared<MemorySecretStore>())->selectedNodeId()),
            std::nullopt);
}

TEST_F(PreferencesTest, TakesOverOneLegacyFolderAndMergesWithoutOverwriting) {
  // The legacy folder is 100 s old and holds a device id, a flag and a token in the fallback
  // preference.
  legacy(QStringLiteral("korvel_desktop_v1.4.2"),
         {{QStringLiteral("flutter.device_uuid"), QStringLiteral("legacy-uuid")},
          {QStringLiteral("flutter.is_agreement"), true},
          {QStringLiteral("flutter.access_token_fallback"), QStringLiteral("tk_old")}},
         100);
  // Fresh installation: the file is copied as is.
  {
    // With no current folder yet, all three legacy members come back, the token through the
    // fallback preference.
    auto prefs = open(std::make_shared<MemorySecretStore>());
    EXPECT_EQ(testkit::run(prefs->deviceUuid()), QStringLiteral("legacy-uuid"));
    EXPECT_TRUE(testkit::run(prefs->isAgreement()));
    EXPECT_EQ(testkit::run(prefs->readToken()), QStringLiteral("tk_old"));
  }
  // Existing installation: only missing members are added.
  QDir(current).removeRecursively();
  // The current folder is rebuilt with a file of its own: "mine" must beat "legacy-uuid" and 7
  // must stay, while the absent agreement flag is taken from the legacy folder.
  QDir().mkpath(current);
  testkit::writeTextFile(current + QStringLiteral("/shared_preferences.json"),
                         R"({"flutter.device_uuid":"mine","flutter.selected_node_id":7})");
  auto prefs = open(std::make_shared<MemorySecretStore>());
  EXPECT_EQ(testkit::run(prefs->deviceUuid()), QStringLiteral("mine"));
  EXPECT_EQ(testkit::run(prefs->selectedNodeId()), 7);
  EXPECT_TRUE(testkit::run(prefs->isAgreement()));
  // Nothing is deleted from the legacy folder.
  EXPECT_TRUE(
      QFile::exists(company + QStringLiteral("/korvel_desktop_v1.4.2/shared_preferences.json")));
}

TEST_F(PreferencesTest, TwoLegacyFoldersUseTheNewest) {
  // Ages of 5000 s and 10 s make the second matching folder the newest; "unrelated_app" is newer
  // still (1 s) yet must be ignored, so the folder name is filtered before age decides.
  legacy(QStringLiteral("tvk_desktop_prod"),
         {{QStringLiteral("flutter.channel_code"), QStringLiteral("older")}}, 5000);
  legacy(QStringLiteral("Tavrix加速器_v0.9"),
         {{QStringLiteral("flutter.channel_code"), QStringLiteral("newest")}}, 10);
  legacy(QStringLiteral("unrelated_app"),
         {{QStringLiteral("flutter.channel_code"), QStringLiteral("other")}}, 1);
  auto prefs = open(std::make_shared<MemorySecretStore>());
  EXPECT_EQ(testkit::run(prefs->channelCode()), QStringLiteral("newest"));
}

TEST_F(PreferencesTest, LegacySecretStoreFileStaysReadable) {
  // An earlier installation left its encrypted store; the key belongs to the user.
  const QString old = company + QStringLiteral("/korvel_desktop");
  QDir().mkpath(old);
  FileSecretStore oldStore(old + QStringLiteral("/secure_storage.dat"),
                           company + QStringLiteral("/secure_storage.key"));
  testkit::run(
      oldStore.write(QStringLiteral("access_token"), QStringLiteral("tk_from_old_install")));

  auto prefs = open();  // the default file-backed store
  // The test also expects a data file in the current folder after the read.
  EXPECT_EQ(testkit::run(prefs->readToken()), QStringLiteral("tk_from_old_install"));
  EXPECT_TRUE(QFile::exists(current + QStringLiteral("/secure_storage.dat")));
}

TEST_F(PreferencesTest, AttributionParamsKeepOnlyKnownNonEmptyMembers) {
  struct Case {
    const char* stored;
    QMap<QString, QString> want;
  };
  // Row one: "channel" is trimmed, "utm" is dropped, the empty "link" is dropped and the number 12
  // becomes "12". Row two: "from", only a space, is dropped. A JSON array, non-JSON text and the
  // empty string all give an empty map.
  const Case cases[] = {
      {R"({"channel":"  qd_88  ","utm":"x","link":"","bd_vid":12})",
       {{QStringLiteral("channel"), QStringLiteral("qd_88")},
        {QStringLiteral("bd_vid"), QStringLiteral("12")}}},
      {R"({"shareCode":"S1","channel-url":"https://x.example/a","from":" "})",
       {{QStringLiteral("shareCode"), QStringLiteral("S1")},
        {QStringLiteral("channel-url"), QStringLiteral("https://x.example/a")}}},
      {R"(["channel","x"])", {}},
      {"not json", {}},
      {"", {}},
  };
  auto prefs = open(std::make_shared<MemorySecretStore>());
  // Before anything is stored the map is empty.
  EXPECT_TRUE(testkit::run(prefs->attributionParams()).isEmpty());
  for (const Case& c : cases) {
    // Each case overwrites the same preference, so no row depends on the one before.
    testkit::run(
        prefs->setString(QStringLiteral("openinstall_params"), QString::fromUtf8(c.stored)));
    EXPECT_EQ(testkit::run(prefs->attributionParams()), c.want) << c.stored;
  }
}

TEST_F(PreferencesTest, TokenFallbacks) {
  // The preference written by an earlier installation is read when the
  // encrypted store is empty, and removed by clearToken.
  QDir().mkpath(current);
  testkit::writeTextFile(current + QStringLiteral("/shared_preferences.json"),
                         R"({"flutter.access_token_fallback":"tk_fallback"})");
  auto store = std::make_shared<MemorySecretStore>();
  auto prefs = open(store);
  // The secret store is empty, so the token comes from the fallback preference.
  EXPECT_EQ(testkit::run(prefs->readToken()), QStringLiteral("tk_fallback"));
  testkit::run(prefs->saveToken(QStringLiteral("tk_new")));
  // saveToken writes to the secret store under "access_token".
  EXPECT_EQ(store->values.value(QStringLiteral("access_token")), QStringLiteral("tk_new"));
  // The stored token now wins over the fallback.
  EXPECT_EQ(testkit::run(prefs->readToken()), QStringLiteral("tk_new"));
  testkit::run(prefs->clearToken());
  EXPECT_EQ(testkit::run(prefs->readToken()), std::nullopt);
  // clearToken also deletes the fallback member from the file.
  EXPECT_FALSE(
      readJson(prefs->filePath()).contains(QStringLiteral("flutter.access_token_fallback")));
  // The token never lands in the preference file.
  EXPECT_FALSE(testkit::readTextFile(prefs->filePath()).contains(QStringLiteral("tk_new")));

  // A failing or hung secret store: the token of this run is kept in memory.
  for (auto mode : {BrokenSecretStore::Mode::Throws, BrokenSecretStore::Mode::Hangs}) {
    // The 50 ms limit cuts the hanging store's ten-second sleep short; the throwing store fails at
    // once. Either way no exception may escape: the first read yields no token, since clearToken
    // above removed the fallback from this shared folder.
    auto broken = open(std::make_shared<BrokenSecretStore>(mode), 50ms);
    EXPECT_EQ(testkit::run(broken->readToken()), std::nullopt);
    testkit::run(broken->saveToken(QStringLiteral("tk_memory")));
    EXPECT_EQ(testkit::run(broken->readToken()), QStringLiteral("tk_memory"));
    EXPECT_EQ(testkit::run(broken->readToken()), QStringLiteral("tk_memory"));  // reading keeps it
    // The token kept in memory is never written to the preference file.
    EXPECT_FALSE(testkit::readTextFile(broken->filePath()).contains(QStringLiteral("tk_memory")));
    testkit::run(broken->clearToken());
    // clearToken drops the in-memory copy even though the store fails.
    EXPECT_EQ(testkit::run(broken->readToken()), std::nullopt);
  }
}

TEST_F(PreferencesTest, SessionClearingAndExpiry) {
  auto prefs = open(std::make_shared<MemorySecretStore>());
  int events = 0;
  // Counts sessionExpired signals.
  QObject::connect(prefs.get(), &Preferences::sessionExpired, [&] { ++events; });
  testkit::run(prefs->saveToken(QStringLiteral("tk")));
  testkit::run(prefs->saveUserId(QStringLiteral("10001")));
  EXPECT_EQ(testkit::run(prefs->userId()), QStringLiteral("10001"));

  // clearSession removes the token and the user id and leaves "flutter.user_id" as an empty string
  // in the file; it emits no signal.
  testkit::run(prefs->clearSession());
  EXPECT_EQ(testkit::run(prefs->readToken()), std::nullopt);
  EXPECT_EQ(testkit::run(prefs->userId()), std::nullopt);
  EXPECT_EQ(readJson(prefs->filePath()).value(QStringLiteral("flutter.user_id")),
            QJsonValue(QString()));
  EXPECT_EQ(events, 0);

  // expireSession emits sessionExpired once.
  testkit::run(prefs->expireSession());
  EXPECT_EQ(events, 1);
  // After closeSessionStream, expiring again emits nothing.
  prefs->closeSessionStream();
  testkit::run(prefs->expireSession());
  EXPECT_EQ(events, 1);
}

TEST_F(PreferencesTest, CorruptPreferenceFileIsSetAsideNotLost) {
  QDir().mkpath(current);
  const QString file = current + QStringLiteral("/shared_preferences.json");
  // JSON cut off in the middle of a string.
  testkit::writeTextFile(file, "{\"flutter.device_uuid\": \"half-writ");
  auto prefs = open(std::make_shared<MemorySecretStore>());
  // The unreadable file reads as if empty.
  EXPECT_EQ(testkit::run(prefs->getString(QStringLiteral("device_uuid"))), std::nullopt);
  // A write after that must still produce a valid file holding the new member.
  testkit::run(prefs->setBool(QStringLiteral("is_agreement"), true));
  EXPECT_TRUE(readJson(file).value(QStringLiteral("flutter.is_agreement")).toBool());

  const QStringList aside =
      QDir(current).entryList({QStringLiteral("shared_preferences.json.corrupt-*")});
  // The original bytes are kept exactly once, under the file name plus ".corrupt-" and a suffix
  // the wildcard matches.
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(testkit::readTextFile(current + QLatin1Char('/') + aside[0]),
            QStringLiteral("{\"flutter.device_uuid\": \"half-writ"));
  // The set-aside is also logged.
  EXPECT_TRUE(testkit::readTextFile(AppLogger::logFilePath())
                  .contains(QStringLiteral("Preference file unreadable")));
}

TEST_F(PreferencesTest, NoApplicationSupportFolderFailsEveryOperation) {
  // An empty folder setting means the default; a machine without HOME or XDG
  // folders has none.
  std::optional<tavrix::test::ScopedEnv> noHome(
      std::in_place,
      tavrix::test::ScopedEnv::Values{{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}});
  // Built with default Options while HOME and XDG_DATA_HOME are unset; the environment is restored
  // before the first call, so the failure must come from what was resolved while they were unset.
  Preferences homeless(Preferences::Options{});
  noHome.reset();
  // Two rounds: every call fails with the same message, not only the first.
  for (int i = 0; i < 2; ++i) {
    try {
      testkit::run(homeless.deviceUuid());
      FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unable to get application support directory");
    }
  }
}

TEST(FileSecretStoreTest, SealedPrivateFileAndCorruptFileDropped) {
  QTemporaryDir dir;
  // The "store" subfolder does not exist yet; the writes below must still succeed.
  const QString file = dir.path() + QStringLiteral("/store/secure_storage.dat");
  const QString key = dir.path() + QStringLiteral("/secure_storage.key");
  FileSecretStore store(file, key);
  // With no file yet, a read gives nothing instead of failing.
  EXPECT_EQ(testkit::run(store.read(QStringLiteral("access_token"))), std::nullopt);
  testkit::run(store.write(QStringLiteral("access_token"), QStringLiteral("tk_plain_secret")));
  testkit::run(store.write(QStringLiteral("other"), QStringLiteral("v")));
  EXPECT_EQ(testkit::run(store.read(QStringLiteral("access_token"))),
            QStringLiteral("tk_plain_secret"));
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  // The stored bytes must not contain the plain token.
  EXPECT_FALSE(raw.readAll().contains("tk_plain_secret"));
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(key), 0600);
  // Removing one key leaves the other readable.
  testkit::run(store.remove(QStringLiteral("access_token")));
  EXPECT_EQ(testkit::run(store.read(QStringLiteral("access_token"))), std::nullopt);
  EXPECT_EQ(testkit::run(store.read(QStringLiteral("other"))), QStringLiteral("v"));

  // Bytes that cannot be decrypted read as nothing, and the file is deleted.
  testkit::writeTextFile(file, "garbage that does not decrypt");
  EXPECT_EQ(testkit::run(store.read(QStringLiteral("other"))), std::nullopt);
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
