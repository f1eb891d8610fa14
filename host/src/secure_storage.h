// The encrypted per-user secret store and the plug-in that serves it to the
// app over the "tavrix/secure_storage" channel.
//
// The store is one file: a JSON object of text keys to text values, protected
// as a whole by the data-protection layer. Each read decrypts the whole file;
// each write or delete rewrites it (atomically). A missing file is an empty
// store; a file that cannot be decrypted, is not JSON or not a JSON object
// is moved aside (kept, 0600, as "<name>.undecryptable-<UTC time>") and the
// store reads as empty, so the app finds no token and asks the user to sign
// in again. While the key cannot be had, the store fails and the file stays.
//
// Channel methods (arguments are maps):
//   "read" {"key"} -> string or null      "write" {"key","value"} -> null
//   "delete" {"key"} -> null              "containsKey" {"key"} -> bool
//   "readAll" -> map of strings           "deleteAll" -> null
// Errors: "BAD_ARGUMENTS" for missing or non-string keys/values,
// "STORE_FAILED" with the reason when the store cannot be used.
#pragma once

#include <QThreadPool>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "data_protection.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

namespace tavrix::host {

inline constexpr char kSecureStorageFileName[] = "secure_storage.dat";
// Appended to the store's name (with the time) when it is moved aside.
inline constexpr char kUndecryptableSuffix[] = ".undecryptable-";

class SecureStore {
 public:
  SecureStore(std::string path, std::shared_ptr<DataProtection> protection);

  Result<std::map<std::string, std::string>> ReadAll();
  Status Write(const std::string& key, const std::string& value);
  Status Delete(const std::string& key);
  Status DeleteAll();

  const std::string& path() const { return path_; }

 private:
  Result<std::map<std::string, std::string>> ReadLocked();
  Status SaveLocked(const std::map<std::string, std::string>& entries);
  // Renames the store that cannot be read out of the way, never over another file.
  Status MoveAsideLocked(const std::string& why);

  std::mutex mutex_;
  std::string path_;
  std::shared_ptr<DataProtection> protection_;
};

class SecureStoragePlugin : public engine::Plugin {
 public:
  static void RegisterWithRegistrar(engine::PluginRegistrar* registrar,
                                    std::shared_ptr<SecureStore> store = {});

  SecureStoragePlugin(engine::BinaryMessenger* messenger, std::shared_ptr<SecureStore> store);
  ~SecureStoragePlugin() override;

 private:
  void Handle(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

  std::shared_ptr<SecureStore> store_;
  engine::MethodChannel channel_;
  QThreadPool worker_;
};

// The user's store: <application support>/secure_storage.dat.
std::shared_ptr<SecureStore> UserSecureStore();

}  // namespace tavrix::host
