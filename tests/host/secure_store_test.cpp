// The encrypted secret store on disk, and its plug-in channel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include "data_protection.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host_test_main.h"
#include "host_test_util.h"
#include "pump_until.h"
#include "secure_storage.h"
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

TEST_F(SecureStoreTest, DamagedFilesAreDeletedAndReadAsEmpty) {
  auto store = Store();
  ASSERT_TRUE(store->Write("access_token", kToken).ok());
  const std::string good = tavrix::test::ReadFile(StorePath());

  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  const std::pair<const char*, std::string> damaged[] = {
      {"one bit flipped", flipped},
      {"truncated", good.substr(0, good.size() - 5)},
      {"cut to a few bytes", good.substr(0, 3)},
      {"plain JSON", R"({"access_token":"x"})"},
  };
  for (const auto& [name, content] : damaged) {
    tavrix::test::WriteFile(StorePath(), content, 0600);
    auto entries = Store()->ReadAll();
    ASSERT_TRUE(entries.ok()) << name;
    EXPECT_TRUE(entries.value().empty()) << name;
    EXPECT_FALSE(tavrix::test::FileExists(StorePath())) << name;
  }

  // Valid encryption around something that is not a JSON object is damaged too.
  auto protection = UserDataProtection(dir_.path());
  tavrix::test::WriteFile(StorePath(), protection->Protect("[\"not\", \"an object\"]").value(),
                          0600);
  EXPECT_TRUE(Store()->ReadAll().value().empty());
  EXPECT_FALSE(tavrix::test::FileExists(StorePath()));

  // A missing file is simply empty, and writing works again afterwards.
  EXPECT_TRUE(Store()->ReadAll().value().empty());
  ASSERT_TRUE(Store()->Write("k", "v").ok());
  EXPECT_EQ(Store()->ReadAll().value().at("k"), "v");
}

TEST_F(SecureStoreTest, AnotherKeyCannotReadTheStoreAndAKeyFileOfAnotherSizeIsRefused) {
  ASSERT_TRUE(Store()->Write("access_token", kToken).ok());
  const std::string blob = tavrix::test::ReadFile(StorePath());
  tavrix::test::TempDir other;
  auto foreign = UserDataProtection(other.path());
  EXPECT_FALSE(foreign->Unprotect(blob).ok());

  tavrix::test::WriteFile(other / "data_protection.key", "short", 0600);
  EXPECT_FALSE(UserDataProtection(other.path())->Protect("x").ok());
}

TEST_F(SecureStoreTest, ThePluginServesReadWriteAndDeleteOverItsChannel) {
  engine::MessengerHub hub;
  SecureStoragePlugin plugin(hub.host(), Store());
  engine::MethodChannel app(hub.app(), kSecureStorageChannel);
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

int main(int argc, char** argv) { return tavrix::host::test::RunTestsWithEventLoop(argc, argv); }
