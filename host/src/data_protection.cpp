/*
 * Keeps one 32-byte key per user and uses it to encrypt and authenticate blobs with libsodium
 * secretbox. FileKeyStore holds the key in a private file. SecretServiceKeyStore prefers the
 * desktop keyring through libsecret and keeps the file as fallback and staging place.
 * DataProtection caches whatever key its KeyStore yields, behind a mutex. Protect may make a key,
 * while Unprotect and HasKey only look for one, and each keyring call runs under a CancelTimer
 * bounded by a timeout.
 */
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

// Marker at the start of every blob; Unprotect refuses any blob that does not begin with it.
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
  // Static so the pointer handed to libsecret outlives every call; items are matched by the one
  // string attribute purpose, and the null-named entry ends the attribute list.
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
  // The thread starts in the initialiser list, so thread_ must stay declared after mutex_, cv_ and
  // done_, which it uses at once.
  CancelTimer(GCancellable* cancellable, std::chrono::milliseconds timeout)
      : thread_([this, cancellable, timeout] {
          std::unique_lock lock(mutex_);
          // The predicate form returns false only when the timeout runs out with done_ still
          // false, e.g. a lookup still blocked at 2000 ms; then the blocking libsecret call is
          // cancelled.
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
  // The encoded length counts the terminating NUL, which the resize below drops: 32 bytes give 44
  // characters in a 45-byte buffer.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The buffer is exactly the key size, so longer input fails inside sodium_base642bin and shorter
// input fails the length check; both give nullopt.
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
  // fstat on the opened descriptor checks the very file that is read next: regular, owned by the
  // effective user, exactly kDataProtectionKeySize bytes.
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
  // mkostemp replaces the six X characters of temp in place, so temp afterwards names the file
  // that was created.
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
  // Saved before unlink, which may overwrite errno.
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    // EEXIST means another creator linked first; its key is returned so both share one, and a file
    // there that ReadExisting refuses still ends in failure.
    if (linkError == EEXIST) {
      if (auto existing = ReadExisting()) return *existing;
    }
    return Status::Fail(std::string("Unable to create key file: ") + std::strerror(linkError));
  }
  return key;
}

Result<std::optional<std::string>> FileKeyStore::FindKey() {
  if (auto key = ReadExisting()) return std::optional<std::string>(*key);
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    return Status::Fail("The data protection key file is not usable: " + path_);
  }
  // Only ENOENT from lstat means definitely no key; any other error is a failure, since a key
  // might exist.
  if (errno != ENOENT) {
    return Status::Fail("Unable to read the data protection key file " + path_ + ": " +
                        std::strerror(errno));
  }
  return std::optional<std::string>();
}

namespace {

class LibsecretKeyring : public SecretKeyring {
 public:
  explicit LibsecretKeyring(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  Lookup Find() override {
    Lookup out;
    // Without a session bus address nothing is asked and answered stays false, the same as a
    // keyring that cannot be read now.
    if (!BusConfigured()) {
      out.error = "no session bus";
      return out;
    }
    GCancellable* cancellable = g_cancellable_new();
    GError* error = nullptr;
    gchar* found = nullptr;
    {
      CancelTimer timer(cancellable, timeout_);
      found = secret_password_lookup_sync(KeySchema(), cancellable, &error, "purpose", kPurpose,
                                          nullptr);
    }
    g_object_unref(cancellable);
    // Any error, including cancellation by the timer, leaves answered false; found is freed in
    // case libsecret returned both.
    if (error != nullptr) {
      out.error = error->message != nullptr ? error->message : "no answer";
      g_error_free(error);
      if (found != nullptr) secret_password_free(found);
      return out;
    }
    out.answered = true;
    if (found != nullptr) {
      out.secret = std::string(found);
      secret_password_free(found);
    }
    return out;
  }

  bool Store(const std::string& secret) override {
    if (!BusConfigured()) return false;
    GCancellable* cancellable = g_cancellable_new();
    GError* error = nullptr;
    gboolean stored = FALSE;
    {
      CancelTimer timer(cancellable, timeout_);
      stored = secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT,
                                          "Tavrix data protection key", secret.c_str(), cancellable,
                                          &error, "purpose", kPurpose, nullptr);
    }
    g_object_unref(cancellable);
    if (error != nullptr) g_error_free(error);
    return stored != FALSE;
  }

 private:
  static bool BusConfigured() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && *bus != '\0';
  }

  std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<SecretKeyring> SecretServiceKeyring(std::chrono::milliseconds timeout) {
  return std::make_unique<LibsecretKeyring>(timeout);
}

SecretServiceKeyStore::SecretServiceKeyStore(std::unique_ptr<FileKeyStore> fallback,
                                             std::unique_ptr<SecretKeyring> keyring)
    : fallback_(std::move(fallback)), keyring_(std::move(keyring)) {}

Result<std::optional<std::string>> SecretServiceKeyStore::FindKey() {
  const SecretKeyring::Lookup found = keyring_->Find();
  if (std::optional<std::string> file = fallback_->ReadExisting()) {
    // A key file is one not moved into the keyring yet, or one made while
    // the keyring did not answer (no data existed then, so all that was
    // stored since is under the file's key): the file's key wins.
    if (found.answered) {
      const std::optional<std::string> held =
          found.secret ? FromBase64(found.secret->c_str()) : std::nullopt;
      // held is nullopt when the keyring has no key or an undecodable one, so it differs from file
      // and the file's key is stored; equal keys only remove the file.
      if (held == file) {
        ::unlink(fallback_->path().c_str());
      } else {
        MoveIntoKeyring(*file);
      }
    }
    return file;
  }
  if (!found.answered) {
    if (auto unusable = fallback_->FindKey(); !unusable.ok()) return unusable;
    // The key may well be in the keyring: data protected under it must not
    // be judged lost, nor a new key made for it.
    return Status::Fail("The data protection key cannot be read now (" + found.error + ")");
  }
  if (found.secret) {
    std::optional<std::string> held = FromBase64(found.secret->c_str());
    // An entry that does not decode to exactly 32 bytes is a failure, never taken as no key.
    if (!held) return Status::Fail("The data protection key in the Secret Service is not usable");
    return held;
  }
  return fallback_->FindKey();  // nothing, or the reason a key file is unusable
}

Result<std::string> SecretServiceKeyStore::GetOrCreateKey() {
  Result<std::optional<std::string>> found = FindKey();
  // Example: keyring answers with no key and no file exists, so found is ok and empty; a file key
  // is made, then moved into the keyring. When found failed, the file key stays until a later
  // FindKey sees the keyring answer.
  if (found.ok() && found.value()) return *found.value();
  // No keyring answered (or none has a key): the key file serves, made when missing.
  Result<std::string> key = fallback_->GetOrCreateKey();
  if (key.ok() && found.ok()) MoveIntoKeyring(key.value());
  return key;
}

void SecretServiceKeyStore::MoveIntoKeyring(const std::string& key) {
  if (!keyring_->Store(ToBase64(key))) return;  // the file keeps serving
  // The file goes only once the keyring gives the same key back.
  const SecretKeyring::Lookup back = keyring_->Find();
  if (!back.answered || !back.secret) return;
  const std::optional<std::string> stored = FromBase64(back.secret->c_str());
  // ReadExisting is asked again so the file goes only while it still holds this same key.
  if (stored == key && fallback_->ReadExisting() == key) ::unlink(fallback_->path().c_str());
}

DataProtection::DataProtection(std::unique_ptr<KeyStore> keys) : keys_(std::move(keys)) {}

Status DataProtection::Ready() {
  Result<std::string> key = Key(true);
  return key.ok() ? Status::Ok() : Status::Fail(key.error());
}

Result<bool> DataProtection::HasKey() {
  Result<std::string> key = Key(false);
  if (key.ok()) return true;
  // Key has released the mutex by now; it is taken again to read the noKey_ that call set.
  std::lock_guard lock(mutex_);
  if (noKey_) return false;
  return Status::Fail(key.error());
}

Result<std::string> DataProtection::Key(bool mayCreate) {
  // Held for the whole call, including keyring calls that may each block up to their timeout, so
  // concurrent callers wait and then share the cached key.
  std::lock_guard lock(mutex_);
  if (key_) return *key_;
  if (!SodiumReady()) return Status::Fail("The encryption library could not be initialised");
  Result<std::string> key = Status::Fail("");
  if (mayCreate) {
    key = keys_->GetOrCreateKey();
  } else {
    Result<std::optional<std::string>> found = keys_->FindKey();
    // Set before the error returns, so HasKey can tell definitely none from cannot tell.
    noKey_ = found.ok() && !found.value();
    if (!found.ok()) return Status::Fail(found.error());
    if (!found.value()) return Status::Fail("There is no data protection key");
    key = *found.value();
  }
  if (!key.ok()) return key;
  // secretbox reads a fixed-length key from the string's data, so any other size is refused before
  // it is cached.
  if (key.value().size() != kDataProtectionKeySize) {
    return Status::Fail("The data protection key has the wrong size");
  }
  noKey_ = false;
  key_ = key.value();
  return key;
}

Result<std::string> DataProtection::Protect(std::string_view plain) {
  Result<std::string> key = Key(true);
  if (!key.ok()) return key;
  // Layout: marker, random nonce, then MAC and ciphertext as easy mode writes them. Example: 10
  // bytes of text give 4 + 24 + 16 + 10 = 54 bytes.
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
  // Length and marker are checked before Key, so a damaged blob never causes a key lookup.
  if (blob.size() < kOverhead || std::memcmp(blob.data(), kBlobMagic, kMagicSize) != 0) {
    return Status::Fail("The protected data is damaged");
  }
  Result<std::string> key = Key(false);
  if (!key.ok()) return key;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = in + kMagicSize;
  std::string plain(blob.size() - kOverhead, '\0');
  // The length passed includes the MAC: a 54-byte blob gives 54 - 4 - 24 = 26, and plain holds 54
  // - 44 = 10 bytes.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES,
                                 blob.size() - kMagicSize - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key.value().data())) != 0) {
    return Status::Fail("The protected data is damaged or was protected with another key");
  }
  return plain;
}

std::shared_ptr<DataProtection> UserDataProtection(const std::string& folder) {
  // The keyring comes from SecretServiceKeyStore's default argument: the Secret Service, 2000 ms
  // per call.
  auto file = std::make_unique<FileKeyStore>(folder + "/data_protection.key");
  return std::make_shared<DataProtection>(std::make_unique<SecretServiceKeyStore>(std::move(file)));
}

}  // namespace tavrix::host
