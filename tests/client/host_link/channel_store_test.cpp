// The token store through the host's real secure-storage plug-in, over the
// engine's messenger, as inside the desktop host.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/preferences.h"
#include "host_link/channel_secret_store.h"
#include "secure_storage.h"
#include "testkit.h"

using namespace tavrix::client;
using namespace std::chrono_literals;

namespace {

// Each test gets a fresh temporary directory, a messenger hub and, on the hub's host side, the
// secure-storage plug-in over an encrypted store file in that directory, with its key file beside
// it.
class ChannelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto protection =
        std::make_shared<tavrix::host::DataProtection>(std::make_unique<tavrix::host::FileKeyStore>(
            (dir.path() + QStringLiteral("/data_protection.key")).toStdString()));
    hostStore = std::make_shared<tavrix::host::SecureStore>(storePath().toStdString(), protection);
    plugin = std::make_unique<tavrix::host::SecureStoragePlugin>(hub.host(), hostStore);
  }
  QString storePath() const {
    return dir.path() + QStringLiteral("/Tavrix/Tavrix加速器/secure_storage.dat");
  }

  // Builds the client's preferences over the app side of the same hub, so token calls travel the
  // channel to the plug-in; `limit` is the third option, 2000 ms unless given.
  std::unique_ptr<Preferences> open(std::chrono::milliseconds limit = 2000ms) {
    return std::make_unique<Preferences>(
        Preferences::Options{dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"),
                             std::make_shared<ChannelSecretStore>(hub.app()), limit});
  }

  QTemporaryDir dir;
  tavrix::engine::MessengerHub hub;
  std::shared_ptr<tavrix::host::SecureStore> hostStore;
  std::unique_ptr<tavrix::host::SecureStoragePlugin> plugin;
};

TEST_F(ChannelStoreTest, TokenRoundTripThroughThePlugin) {
  auto prefs = open();
  EXPECT_EQ(testkit::run(prefs->readToken()), std::nullopt);
  testkit::run(prefs->saveToken(QStringLiteral("tk_channel")));
  EXPECT_EQ(testkit::run(prefs->readToken()), QStringLiteral("tk_channel"));
  // The plug-in keeps the token under the key access_token, and the file on disk must not hold it
  // as plain text.
  const auto all = hostStore->ReadAll();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value().at("access_token"), "tk_channel");
  QFile raw(storePath());
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_FALSE(raw.readAll().contains("tk_channel"));

  testkit::run(prefs->clearToken());
  EXPECT_EQ(testkit::run(prefs->readToken()), std::nullopt);
  // Clearing removes the key itself from the host store, not just its value.
  EXPECT_EQ(hostStore->ReadAll().value().count("access_token"), 0u);
}

TEST_F(ChannelStoreTest, MissingPluginFallsBackToMemory) {
  // A messenger on which no plug-in serves the channel.
  tavrix::engine::MessengerHub bare;
  auto prefs = std::make_unique<Preferences>(
      Preferences::Options{dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"),
                           std::make_shared<ChannelSecretStore>(bare.app()), 200ms});
  EXPECT_EQ(testkit::run(prefs->readToken()), std::nullopt);
  testkit::run(prefs->saveToken(QStringLiteral("tk_mem")));
  EXPECT_EQ(testkit::run(prefs->readToken()), QStringLiteral("tk_mem"));
  // With nothing answering on the channel, the token still round-trips, held in memory, and no
  // store file is ever created.
  EXPECT_FALSE(QFile::exists(storePath()));
}

}  // namespace
