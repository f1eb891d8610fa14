// The encrypted secret store on disk, and its plug-in channel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>

#include "data_protection.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host_test_main.h"
#include "host_test_util.h"
#include "pump_until.h"
#include "secure_storage.h"
#include "tavrix/host_contract.h"
#include "temp_dir.h"

namespace tavrix::host {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;

constexpr char kToken[] = "eyJhbGciOiJIUzI1NiJ9.secret-access-token";

class SecureStoreTest : public ::testing::Test {
 protected:
  // No session bus: the key must come from the key file, without waiting on D-Bus.
  SecureStoreTest()
      : env_({{"XDG_DATA_HOME", dir_ / "xdg"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}) {}

  std::string KeyPath() const { return dir_ / "data_protection.key"; }
  std::string StorePath() const { return dir_ / kSecureStorageFileName; }
  std::shared_ptr<SecureStore> Store() const {
    return std::make_shared<SecureStore>(StorePath(), UserDataProtection(dir_.path()));
  }

  tavrix::test::TempDir dir_;
  host::test::ScopedEnv env_;
};

TEST_F(SecureStoreTest, WhatIsWrittenReadsBackAndNeverSitsOnDiskInClear) {
  auto store = Store();
  ASSERT_TRUE(store->Write("access_token", kToken).ok());
  ASSERT_TRUE(store->Write("user", "张三").ok());

  // A fresh store object (a later run) reads both back.
  auto later = Store();
  auto entries = later->ReadAll();
  ASSERT_TRUE(entries.ok()) << entries.error();
  EXPECT_EQ(entries.value(),
            (std::map<std::string, std::string>{{"access_token", kToken}, {"user", "张三"}}));

  const std::string blob = tavrix::test::ReadFile(StorePath());
  const std::string key = tavrix::test::ReadFile(KeyPath());
  EXPECT_EQ(blob.find("secret-access-token"), std::string::npos);
  EXPECT_EQ(blob.find("access_token"), std::string::npos);
  ASSERT_EQ(key.size(), kDataProtectionKeySize);
  EXPECT_EQ(blob.find(key), std::string::npos) << "the key must not be stored with the data";

  struct stat st {};
  ASSERT_EQ(::stat(KeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(StorePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(later->Delete("access_token").ok());
  EXPECT_EQ(Store()->ReadAll().value(), (std::map<std::string, std::string>{{"user", "张三"}}));
}

// The files a store that could not be read was moved to.
std::vector<std::string> KeptAside(const std::string& folder) {
  std::vector<std::string> kept;
  const std::string prefix = std::string(kSecureStorageFileName) + kUndecryptableSuffix;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) kept.push_back(entry.path());
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

TEST_F(SecureStoreTest, DamagedFilesAreMovedAsideAndReadAsEmpty) {
  auto store = Store();
  ASSERT_TRUE(store->Write("access_token", kToken).ok());
  const std::string good = tavrix::test::ReadFile(StorePath());

  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  // Valid encryption around something that is not a JSON object is damaged too.
  const std::string notAnObject =
      UserDataProtection(dir_.path())->Protect("[\"not\", \"an object\"]").value();
  const std::pair<const char*, std::string> damaged[] = {
      {"one bit flipped", flipped},
      {"truncated", good.substr(0, good.size() - 5)},
      {"cut to a few bytes", good.substr(0, 3)},
      {"plain JSON", R"({"access_token":"x"})"},
      {"not a JSON object", notAnObject},
  };
  std::size_t kept = 0;
  for (const auto& [name, content] : damaged) {
    tavrix::test::WriteFile(StorePath(), content, 0644);
    auto entries = Store()->ReadAll();
    ASSERT_TRUE(entries.ok()) << name;
    EXPECT_TRUE(entries.value().empty()) << name;
    EXPECT_FALSE(tavrix::test::FileExists(StorePath())) << name;
    // Kept as it was, private, beside the ones moved before it (same second or not).
    const std::vector<std::string> aside = KeptAside(dir_.path());
    ASSERT_EQ(aside.size(), ++kept) << name;
    bool found = false;
    for (const std::string& path : aside) {
      if (tavrix::test::ReadFile(path) != content) continue;
      found = true;
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_TRUE(found) << name;
  }

  // A missing file is simply empty, and writing works again afterwards.
  EXPECT_TRUE(Store()->ReadAll().value().empty());
  ASSERT_TRUE(Store()->Write("k", "v").ok());
  EXPECT_EQ(Store()->ReadAll().value().at("k"), "v");
}

// The desktop keyring, played by the test: a Secret Service that times out
// or fails cannot be had on demand. The state is shared, so one keyring
// serves several runs of the store.
struct KeyringState {
  bool answers = true;      // false: every call fails, as a time-out does
  bool keepsWrites = true;  // false: a store "succeeds" but keeps something else
  std::optional<std::string> secret;
};

class FakeKeyring : public SecretKeyring {
 public:
  explicit FakeKeyring(std::shared_ptr<KeyringState> state) : state_(std::move(state)) {}
  Lookup Find() override {
    if (!state_->answers) return {false, std::nullopt, "Timeout was reached"};
    return {true, state_->secret, ""};
  }
  bool Store(const std::string& secret) override {
    if (!state_->answers) return false;
    state_->secret = state_->keepsWrites ? secret : std::string("c2hvcnQ=");
    return true;
  }

 private:
  std::shared_ptr<KeyringState> state_;
};

class KeyringStoreTest : public SecureStoreTest {
 protected:
  std::shared_ptr<SecureStore> KeyringStore() const {
    auto keys = std::make_unique<SecretServiceKeyStore>(std::make_unique<FileKeyStore>(KeyPath()),
                                                        std::make_unique<FakeKeyring>(keyring_));
    return std::make_shared<SecureStore>(StorePath(),
                                         std::make_shared<DataProtection>(std::move(keys)));
  }

  std::shared_ptr<KeyringState> keyring_ = std::make_shared<KeyringState>();
};

TEST_F(KeyringStoreTest, AKeyringThatStopsAnsweringCostsNoStoredSecret) {
  ASSERT_TRUE(KeyringStore()->Write("access_token", kToken).ok());
  ASSERT_TRUE(keyring_->secret.has_value());
  EXPECT_FALSE(tavrix::test::FileExists(KeyPath()))
      << "the key lives in the keyring once read back";
  const std::string blob = tavrix::test::ReadFile(StorePath());

  // A later run whose lookup fails: no new key, nothing deleted or moved.
  keyring_->answers = false;
  auto later = KeyringStore();
  auto entries = later->ReadAll();
  ASSERT_FALSE(entries.ok());
  EXPECT_NE(entries.error().find("cannot be read now"), std::string::npos) << entries.error();
  EXPECT_FALSE(later->Write("user", "x").ok());
  EXPECT_FALSE(later->Delete("access_token").ok());
  EXPECT_EQ(tavrix::test::ReadFile(StorePath()), blob);
  EXPECT_FALSE(tavrix::test::FileExists(KeyPath()));
  EXPECT_TRUE(KeptAside(dir_.path()).empty());

  // Once it answers again, the token is there.
  keyring_->answers = true;
  EXPECT_EQ(KeyringStore()->ReadAll().value().at("access_token"), kToken);

  // A keyring that definitely holds no key, and no key file: that store can
  // never be read; it is kept aside and the user signs in again.
  keyring_->secret.reset();
  EXPECT_TRUE(KeyringStore()->ReadAll().value().empty());
  ASSERT_EQ(KeptAside(dir_.path()).size(), 1u);
  EXPECT_EQ(tavrix::test::ReadFile(KeptAside(dir_.path())[0]), blob);
}

TEST_F(KeyringStoreTest, TheKeyFileStaysUntilTheKeyringGivesTheSameKeyBack) {
  // Written while no keyring answered: the key is in the file.
  keyring_->answers = false;
  ASSERT_TRUE(KeyringStore()->Write("access_token", kToken).ok());
  const std::string fileKey = tavrix::test::ReadFile(KeyPath());
  ASSERT_EQ(fileKey.size(), kDataProtectionKeySize);

  // A keyring that keeps something else than it was given.
  keyring_->answers = true;
  keyring_->keepsWrites = false;
  EXPECT_EQ(KeyringStore()->ReadAll().value().at("access_token"), kToken);
  EXPECT_EQ(tavrix::test::ReadFile(KeyPath()), fileKey);

  // A keyring holding another key (one from before the file was made): the
  // file's key protects the data, so it replaces the keyring's.
  keyring_->keepsWrites = true;
  keyring_->secret = "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE=";  // 32 other bytes
  EXPECT_EQ(KeyringStore()->ReadAll().value().at("access_token"), kToken);
  EXPECT_FALSE(tavrix::test::FileExists(KeyPath()));
  EXPECT_EQ(KeyringStore()->ReadAll().value().at("access_token"), kToken);
}

TEST_F(SecureStoreTest, AnotherKeyCannotReadTheStoreAndAKeyFileOfAnotherSizeIsRefused) {
  ASSERT_TRUE(Store()->Write("access_token", kToken).ok());
  const std::string blob = tavrix::test::ReadFile(StorePath());
  tavrix::test::TempDir other;
  auto foreign = UserDataProtection(other.path());
  ASSERT_TRUE(foreign->Protect("x").ok());
  EXPECT_FALSE(foreign->Unprotect(blob).ok());

  tavrix::test::WriteFile(other / "data_protection.key", "short", 0600);
  EXPECT_FALSE(UserDataProtection(other.path())->Protect("x").ok());
}

TEST_F(SecureStoreTest, ThePluginServesReadWriteAndDeleteOverItsChannel) {
  engine::MessengerHub hub;
  SecureStoragePlugin plugin(hub.host(), Store());
  engine::MethodChannel app(hub.app(), contract::secure_storage::kChannel);
  auto call = [&](const std::string& method, EncodableValue args = {}) {
    std::optional<MethodReply> reply;
    app.InvokeMethod(method, args, [&](MethodReply r) { reply = std::move(r); });
    tavrix::test::PumpUntil([&] { return reply.has_value(); });
    return reply.value_or(MethodReply::Failure("NO_ANSWER", ""));
  };
  // Sent back to back: the read must see the write.
  std::optional<MethodReply> written;
  app.InvokeMethod("write", EncodableMap{{"key", "access_token"}, {"value", kToken}},
                   [&](MethodReply r) { written = std::move(r); });
  MethodReply read = call("read", EncodableMap{{"key", "access_token"}});
  ASSERT_TRUE(written && written->IsSuccess());
  EXPECT_EQ(read.value, EncodableValue(kToken));
  EXPECT_EQ(call("containsKey", EncodableMap{{"key", "access_token"}}).value, EncodableValue(true));
  EXPECT_EQ(call("readAll").value, EncodableValue(EncodableMap{{"access_token", kToken}}));
  EXPECT_TRUE(call("delete", EncodableMap{{"key", "access_token"}}).IsSuccess());
  EXPECT_TRUE(call("read", EncodableMap{{"key", "access_token"}}).value.IsNull());
  EXPECT_EQ(call("write", EncodableMap{{"key", "k"}}).code, "BAD_ARGUMENTS");
  EXPECT_EQ(call("read", EncodableValue(7)).code, "BAD_ARGUMENTS");
  EXPECT_TRUE(call("unknown").IsNotImplemented());
}

}  // namespace
}  // namespace tavrix::host
