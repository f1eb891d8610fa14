// Per-user data protection: authenticated encryption (libsodium secretbox)
// under a key kept in the Secret Service when one answers, else in a 0600
// key file beside the user's data. The protected blob is what gets stored.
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
  // The key, created on first use.
  virtual Result<std::string> GetOrCreateKey() = 0;
};

// A key in a file of its own: created 0600 without following links, and
// refused when another user owns it or it has the wrong size.
class FileKeyStore : public KeyStore {
 public:
  explicit FileKeyStore(std::string path) : path_(std::move(path)) {}
  Result<std::string> GetOrCreateKey() override;
  // The key in the file, if there is a valid one.
  std::optional<std::string> ReadExisting() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The Secret Service (through libsecret), asked only when a session bus is
// configured and given at most `timeout` to answer. A key found in `fallback`
// is moved into the Secret Service the first time one answers, so data
// protected before stays readable.
class SecretServiceKeyStore : public KeyStore {
 public:
  SecretServiceKeyStore(std::unique_ptr<FileKeyStore> fallback,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  Result<std::string> GetOrCreateKey() override;

 private:
  std::unique_ptr<FileKeyStore> fallback_;
  std::chrono::milliseconds timeout_;
};

class DataProtection {
 public:
  explicit DataProtection(std::unique_ptr<KeyStore> keys);

  // Loads (or creates) the key; fails when no key can be had.
  Status Ready();
  Result<std::string> Protect(std::string_view plain);
  // Fails for anything not produced by Protect under the same key.
  Result<std::string> Unprotect(std::string_view blob);

 private:
  Result<std::string> Key();

  std::mutex mutex_;
  std::unique_ptr<KeyStore> keys_;
  std::optional<std::string> key_;
};

// The user's application-support folder: <LocalAppData base>/Tavrix/Tavrix加速器.
std::string ApplicationSupportDirectory();

// Data protection with the user's key: the Secret Service, else
// <folder>/data_protection.key.
std::shared_ptr<DataProtection> UserDataProtection(const std::string& folder);

}  // namespace tavrix::host
