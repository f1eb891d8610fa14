#include "data_protection.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/fd.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tavrix::host {
namespace {

constexpr char kBlobMagic[] = {'T', 'V', 'D', '1'};
constexpr std::size_t kMagicSize = sizeof kBlobMagic;

bool SodiumReady() {
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

std::string RandomKey() {
  std::string key(kDataProtectionKeySize, '\0');
  ::randombytes_buf(key.data(), key.size());
  return key;
}

const SecretSchema* KeySchema() {
  static const SecretSchema schema = {
      "org.tavrix.DataProtectionKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

constexpr char kPurpose[] = "data-protection";

// Cancels `cancellable` unless disarmed within `timeout`.
class CancelTimer {
 public:
  CancelTimer(GCancellable* cancellable, std::chrono::milliseconds timeout)
      : thread_([this, cancellable, timeout] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, timeout, [this] { return done_; })) {
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~CancelTimer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

std::string ToBase64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> FromBase64(const char* text) {
  std::string out(kDataProtectionKeySize, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text,
                        std::strlen(text), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != kDataProtectionKeySize) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> FileKeyStore::ReadExisting() const {
  platform::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size != static_cast<off_t>(kDataProtectionKeySize)) {
    return std::nullopt;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
  std::string key(kDataProtectionKeySize, '\0');
  if (::read(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
    return std::nullopt;
  }
  return key;
}

Result<std::string> FileKeyStore::GetOrCreateKey() {
  if (auto key = ReadExisting()) return *key;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    return Status::Fail("The data protection key file is not usable: " + path_);
  }
  // Write the new key to a private temporary file, then link it into place:
  // a concurrent creator wins cleanly and we read its key.
  std::string temp = path_ + ".XXXXXX";
  platform::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) {
    return Status::Fail(std::string("Unable to create key file: ") + std::strerror(errno));
  }
  ::fchmod(fd.get(), 0600);
  const std::string key = RandomKey();
  Status written = platform::WriteAll(fd.get(), key);
  if (!written.ok()) written = Status::Fail("Unable to write key file: " + written.error());
  if (written.ok() && ::fsync(fd.get()) != 0) {
    written = Status::Fail(std::string("Unable to write key file: ") + std::strerror(errno));
  }
  fd.reset();
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written;
  }
  const int linked = ::link(temp.c_str(), path_.c_str());
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (linkError == EEXIST) {
      if (auto existing = ReadExisting()) return *existing;
    }
    return Status::Fail(std::string("Unable to create key file: ") + std::strerror(linkError));
  }
  return key;
}

SecretServiceKeyStore::SecretServiceKeyStore(std::unique_ptr<FileKeyStore> fallback,
                                             std::chrono::milliseconds timeout)
    : fallback_(std::move(fallback)), timeout_(timeout) {}

Result<std::string> SecretServiceKeyStore::GetOrCreateKey() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') return fallback_->GetOrCreateKey();

  GCancellable* cancellable = g_cancellable_new();
  GError* error = nullptr;
  gchar* found = nullptr;
  {
    CancelTimer timer(cancellable, timeout_);
    found =
        secret_password_lookup_sync(KeySchema(), cancellable, &error, "purpose", kPurpose, nullptr);
  }
  if (error != nullptr) {
    // No Secret Service answered (or it refused): the key file serves.
    g_error_free(error);
    g_object_unref(cancellable);
    return fallback_->GetOrCreateKey();
  }
  if (found != nullptr) {
    std::optional<std::string> key = FromBase64(found);
    secret_password_free(found);
    g_object_unref(cancellable);
    if (key) return *key;
    return Status::Fail("The data protection key in the Secret Service is not usable");
  }

  std::string key;
  if (auto existing = fallback_->ReadExisting()) {
    key = *existing;
  } else {
    key = RandomKey();
  }
  const std::string encoded = ToBase64(key);
  gboolean stored = FALSE;
  {
    CancelTimer timer(cancellable, timeout_);
    stored = secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT,
                                        "Tavrix data protection key", encoded.c_str(), cancellable,
                                        &error, "purpose", kPurpose, nullptr);
  }
  g_object_unref(cancellable);
  if (error != nullptr) g_error_free(error);
  if (!stored) return fallback_->GetOrCreateKey();
  // The key now lives in the Secret Service only.
  if (fallback_->ReadExisting()) ::unlink(fallback_->path().c_str());
  return key;
}

DataProtection::DataProtection(std::unique_ptr<KeyStore> keys) : keys_(std::move(keys)) {}

Status DataProtection::Ready() {
  Result<std::string> key = Key();
  return key.ok() ? Status::Ok() : Status::Fail(key.error());
}

Result<std::string> DataProtection::Key() {
  std::lock_guard lock(mutex_);
  if (key_) return *key_;
  if (!SodiumReady()) return Status::Fail("The encryption library could not be initialised");
  Result<std::string> key = keys_->GetOrCreateKey();
  if (!key.ok()) return key;
  if (key.value().size() != kDataProtectionKeySize) {
    return Status::Fail("The data protection key has the wrong size");
  }
  key_ = key.value();
  return key;
}

Result<std::string> DataProtection::Protect(std::string_view plain) {
  Result<std::string> key = Key();
  if (!key.ok()) return key;
  std::string blob(
      kMagicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  std::memcpy(out, kBlobMagic, kMagicSize);
  unsigned char* nonce = out + kMagicSize;
  ::randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        reinterpret_cast<const unsigned char*>(key.value().data()));
  return blob;
}

Result<std::string> DataProtection::Unprotect(std::string_view blob) {
  constexpr std::size_t kOverhead =
      kMagicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (blob.size() < kOverhead || std::memcmp(blob.data(), kBlobMagic, kMagicSize) != 0) {
    return Status::Fail("The protected data is damaged");
  }
  Result<std::string> key = Key();
  if (!key.ok()) return key;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = in + kMagicSize;
  std::string plain(blob.size() - kOverhead, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES,
                                 blob.size() - kMagicSize - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key.value().data())) != 0) {
    return Status::Fail("The protected data is damaged or was protected with another key");
  }
  return plain;
}

std::string ApplicationSupportDirectory() {
  const std::string base = platform::LocalAppDataBase();
  if (base.empty()) return {};
  return base + "/Tavrix/Tavrix加速器";
}

std::shared_ptr<DataProtection> UserDataProtection(const std::string& folder) {
  auto file = std::make_unique<FileKeyStore>(folder + "/data_protection.key");
  return std::make_shared<DataProtection>(std::make_unique<SecretServiceKeyStore>(std::move(file)));
}

}  // namespace tavrix::host
