// Per-user data protection: authenticated encryption (libsodium secretbox)
// under a key kept in the Secret Service when one answers, else in a 0600
// key file beside the user's data. The protected blob is what gets stored.
// A key is only ever made when no protected data can exist under another.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tavrix/status.h"

namespace tavrix::host {

inline constexpr std::size_t kDataProtectionKeySize = 32;

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The key that protects data already stored: nothing when there
  // definitely is none; a failure when it cannot be told now (the keyring
  // does not answer, a key file is unusable). Never makes a key.
  virtual Result<std::optional<std::string>> FindKey() = 0;
  // The key, made when there is none yet. Only for data not stored yet.
  virtual Result<std::string> GetOrCreateKey() = 0;
};

// A key in a file of its own: created 0600 without following links, and
// refused when another user owns it or it has the wrong size.
class FileKeyStore : public KeyStore {
 public:
  explicit FileKeyStore(std::string path) : path_(std::move(path)) {}
  Result<std::optional<std::string>> FindKey() override;
  Result<std::string> GetOrCreateKey() override;
  // The key in the file, if there is a valid one.
  std::optional<std::string> ReadExisting() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One secret (text) in the desktop's keyring.
class SecretKeyring {
 public:
  virtual ~SecretKeyring() = default;
  struct Lookup {
    bool answered = false;  // false: no keyring, time-out or error
    std::optional<std::string> secret;
    std::string error;  // why it did not answer
  };
  virtual Lookup Find() = 0;
  virtual bool Store(const std::string& secret) = 0;
};

// The Secret Service through libsecret (schema org.tavrix.DataProtectionKey),
// asked only when a session bus is configured, given `timeout` per call.
std::unique_ptr<SecretKeyring> SecretServiceKeyring(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// The key in the keyring when one answers, else in the key file. A key in
// the file is copied into the keyring and the file removed only once the
// keyring gives the same key back; a keyring that does not answer never
// leads to a new key while data may be protected under the old one.
class SecretServiceKeyStore : public KeyStore {
 public:
  SecretServiceKeyStore(std::unique_ptr<FileKeyStore> fallback,
                        std::unique_ptr<SecretKeyring> keyring = SecretServiceKeyring());
  Result<std::optional<std::string>> FindKey() override;
  Result<std::string> GetOrCreateKey() override;

 private:
  // Copies `key` into the keyring; the file goes once it reads back equal.
  void MoveIntoKeyring(const std::string& key);

  std::unique_ptr<FileKeyStore> fallback_;
  std::unique_ptr<SecretKeyring> keyring_;
};

class DataProtection {
 public:
  explicit DataProtection(std::unique_ptr<KeyStore> keys);

  // Loads (or creates) the key; fails when no key can be had.
  Status Ready();
  // Loads the key of data already protected without ever making one:
  // false when there definitely is none, a failure when it cannot be told.
  Result<bool> HasKey();
  Result<std::string> Protect(std::string_view plain);
  // Fails for anything not produced by Protect under the same key; never
  // makes a key.
  Result<std::string> Unprotect(std::string_view blob);

 private:
  Result<std::string> Key(bool mayCreate);

  std::mutex mutex_;
  std::unique_ptr<KeyStore> keys_;
  std::optional<std::string> key_;
  bool noKey_ = false;  // the last look found definitely no key
};

// Data protection with the user's key: the Secret Service, else
// <folder>/data_protection.key.
std::shared_ptr<DataProtection> UserDataProtection(const std::string& folder);

}  // namespace tavrix::host
