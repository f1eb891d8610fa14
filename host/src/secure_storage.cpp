/*
 * Keeps a string-to-string map as one JSON object, encrypted through a DataProtection, in a single
 * file. Every change holds the store's mutex while it reads the whole file, edits the map,
 * re-encrypts it and replaces the file atomically. A file that cannot be decrypted or parsed, or
 * whose key is gone, is renamed aside and read as empty; a failure to learn whether the key exists
 * fails without touching the file. SecureStoragePlugin checks arguments on the calling thread and
 * runs store work on a one-thread pool that answers each call.
 */
#include "secure_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/fd.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "runner_log.h"
#include "tavrix/host_contract.h"

namespace tavrix::host {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

Status ErrnoStatus(const std::string& what) {
  return Status::Fail(what + ": " + std::strerror(errno));
}

// A missing file is not an error: `missing` turns true and the result is empty. Only ENOENT counts
// as missing, so with O_NOFOLLOW a symlink at the path fails as an open error. Interrupted reads
// are retried.
Result<std::string> ReadWholeFile(const std::string& path, bool& missing) {
  missing = false;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    if (errno == ENOENT) {
      missing = true;
      return std::string();
    }
    return ErrnoStatus("Unable to open the secret store");
  }
  std::string data;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus("Unable to read the secret store");
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// Creates the parents of `path` that are missing (private to this user).
void MakeParents(const std::string& path) {
  // Starting at 1 skips the leading slash, and only prefixes ending before a '/' are made:
  // "/a/b/f" makes "/a" and "/a/b" but not "f". Results are not checked, so a folder that cannot
  // be made shows up later as the write's error.
  std::size_t pos = 1;
  while ((pos = path.find('/', pos)) != std::string::npos) {
    platform::MakeDirectory(path.substr(0, pos), 0700);
    ++pos;
  }
}

}  // namespace

SecureStore::SecureStore(std::string path, std::shared_ptr<DataProtection> protection)
    : path_(std::move(path)), protection_(std::move(protection)) {}

Result<std::map<std::string, std::string>> SecureStore::ReadAll() {
  std::lock_guard lock(mutex_);
  return ReadLocked();
}

// Caller must hold mutex_. A missing file, or one just moved aside, gives an empty map, so a
// following Write starts a fresh store; an error from HasKey fails and leaves the file in place.
Result<std::map<std::string, std::string>> SecureStore::ReadLocked() {
  std::map<std::string, std::string> entries;
  bool missing = false;
  Result<std::string> blob = ReadWholeFile(path_, missing);
  if (!blob.ok()) return Status::Fail(blob.error());
  if (missing) return entries;
  // While the key cannot be had, nothing can be judged unreadable: fail and
  // keep the file (and never make a new key for it).
  Result<bool> hasKey = protection_->HasKey();
  if (!hasKey.ok()) return Status::Fail(hasKey.error());
  if (!hasKey.value()) {
    if (Status s = MoveAsideLocked("no data protection key exists for it"); !s.ok()) return s;
    return entries;
  }

  Result<std::string> plain = protection_->Unprotect(blob.value());
  QJsonParseError parseError{};
  QJsonDocument document;
  if (plain.ok()) {
    document = QJsonDocument::fromJson(
        QByteArray(plain.value().data(), static_cast<qsizetype>(plain.value().size())),
        &parseError);
  }
  // Any of the three failures moves the file aside; why names the first stage that failed:
  // decryption, then JSON syntax, then the top-level type.
  if (!plain.ok() || parseError.error != QJsonParseError::NoError || !document.isObject()) {
    const std::string why = !plain.ok() ? plain.error()
                            : parseError.error != QJsonParseError::NoError
                                ? std::string("its content is not JSON")
                                : std::string("its content is not a JSON object");
    if (Status s = MoveAsideLocked(why); !s.ok()) return s;
    return entries;
  }
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Entries whose value is not a string are dropped, and vanish from the file at the next save.
    if (it.value().isString()) {
      entries[it.key().toStdString()] = it.value().toString().toStdString();
    }
  }
  return entries;
}

Status SecureStore::MoveAsideLocked(const std::string& why) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  // RENAME_NOREPLACE never overwrites an earlier kept copy: on EEXIST the next name adds "-1",
  // "-2" and so on up to "-999". Any other rename error ends the loop; after 1000 clashes errno is
  // still EEXIST and that text is reported.
  for (int n = 0; n < 1000; ++n) {
    std::string aside = path_ + kUndecryptableSuffix + stamp;
    if (n > 0) aside += "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    platform::UniqueFd kept(::open(aside.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // The kept copy is narrowed to owner read/write; a failed open or chmod does not change the
    // result.
    if (kept.valid()) ::fchmod(kept.get(), 0600);
    RunnerLog("The secret store could not be read (" + why + "); kept as " + aside +
              ", the user has to sign in again.");
    return Status::Ok();
  }
  const std::string error = std::strerror(errno);
  RunnerLog("The secret store could not be read (" + why + ") nor moved aside: " + error);
  return Status::Fail("Unable to move the unreadable secret store aside: " + error);
}

// Caller must hold mutex_. A Protect failure returns before any folder or file is touched, so the
// old file stays as it was.
Status SecureStore::SaveLocked(const std::map<std::string, std::string>& entries) {
  QJsonObject object;
  for (const auto& [key, value] : entries) {
    object.insert(QString::fromStdString(key), QString::fromStdString(value));
  }
  const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
  Result<std::string> blob = protection_->Protect(
      std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
  if (!blob.ok()) return Status::Fail(blob.error());

  MakeParents(path_);
  if (Status s = platform::ReplaceFileAtomically(path_, blob.value()); !s.ok()) {
    return Status::Fail("Unable to write the secret store: " + s.error());
  }
  return Status::Ok();
}

Status SecureStore::Write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  // Read, change and save under one lock, so two writers never lose each other's key. A read
  // failure returns before saving, so a file whose key is unavailable is not overwritten.
  auto entries = ReadLocked();
  if (!entries.ok()) return Status::Fail(entries.error());
  entries.value()[key] = value;
  return SaveLocked(entries.value());
}

Status SecureStore::Delete(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto entries = ReadLocked();
  if (!entries.ok()) return Status::Fail(entries.error());
  // Removing an absent key writes nothing and succeeds.
  if (entries.value().erase(key) == 0) return Status::Ok();
  return SaveLocked(entries.value());
}

Status SecureStore::DeleteAll() {
  std::lock_guard lock(mutex_);
  // The file is removed whether or not it could be read; an already missing file counts as
  // success, and copies moved aside stay.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return ErrnoStatus("Unable to delete the secret store");
  }
  return Status::Ok();
}

std::shared_ptr<SecureStore> UserSecureStore() {
  const std::string folder = platform::ApplicationSupportDirectory();
  // The trailing slash makes MakeParents create the folder itself as well.
  MakeParents(folder + "/");
  return std::make_shared<SecureStore>(folder + "/" + kSecureStorageFileName,
                                       UserDataProtection(folder));
}

void SecureStoragePlugin::RegisterWithRegistrar(engine::PluginRegistrar* registrar,
                                                std::shared_ptr<SecureStore> store) {
  if (!store) store = UserSecureStore();
  registrar->AddPlugin(
      std::make_unique<SecureStoragePlugin>(registrar->messenger(), std::move(store)));
}

SecureStoragePlugin::SecureStoragePlugin(engine::BinaryMessenger* messenger,
                                         std::shared_ptr<SecureStore> store)
    : store_(std::move(store)), channel_(messenger, contract::secure_storage::kChannel) {
  // One worker in call order: a read sent after a write sees that write.
  worker_.setMaxThreadCount(1);
  channel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        Handle(call, std::move(result));
      });
}

SecureStoragePlugin::~SecureStoragePlugin() {
  // Calls that come after this must not reach a destroyed plug-in; calls
  // already queued finish first.
  channel_.SetMethodCallHandler(nullptr);
  worker_.waitForDone();
}

void SecureStoragePlugin::Handle(const engine::MethodCall& call,
                                 std::unique_ptr<engine::MethodResult> result) {
  const std::string method = call.method;
  namespace calls = contract::secure_storage;
  static const char* const kKnown[] = {calls::kRead,        calls::kWrite,   calls::kDelete,
                                       calls::kContainsKey, calls::kReadAll, calls::kDeleteAll};
  bool known = false;
  // An unknown method answers NotImplemented before any argument check.
  for (const char* name : kKnown) known = known || method == name;
  if (!known) {
    result->NotImplemented();
    return;
  }
  const auto* args = call.arguments.GetIf<EncodableMap>();
  auto text = [args](const char* key) -> const std::string* {
    if (args == nullptr) return nullptr;
    auto it = args->find(key);
    return it == args->end() ? nullptr : it->second.GetIf<std::string>();
  };
  const std::string* key = text(calls::kKeyKey);
  const std::string* value = text(calls::kValueKey);
  // readAll and deleteAll ignore the key. write also needs a string value, so a write whose value
  // is a number answers BAD_ARGUMENTS with a message naming both.
  const bool needsKey = method != calls::kReadAll && method != calls::kDeleteAll;
  if ((needsKey && key == nullptr) || (method == calls::kWrite && value == nullptr)) {
    result->Error("BAD_ARGUMENTS", method + " requires a string key" +
                                       (method == calls::kWrite ? " and a string value." : "."));
    return;
  }
  // File and key-store work stays off the UI thread; the worker answers.
  std::shared_ptr<SecureStore> store = store_;
  // The result is held through a shared_ptr because the lambda handed to the pool must be copyable
  // and a unique_ptr is not. Key and value are copied so the work does not depend on the call
  // object after Handle returns.
  auto pending = std::make_shared<std::unique_ptr<engine::MethodResult>>(std::move(result));
  std::string keyCopy = key != nullptr ? *key : std::string();
  std::string valueCopy = value != nullptr ? *value : std::string();
  // The lambda holds its own shared_ptr to the store rather than this, so the store stays alive
  // for work still running.
  auto work = [store, pending, method, keyCopy, valueCopy] {
    engine::MethodResult& answer = **pending;
    auto fail = [&answer](const std::string& why) { answer.Error("STORE_FAILED", why); };
    if (method == calls::kWrite) {
      Status s = store->Write(keyCopy, valueCopy);
      s.ok() ? answer.Success() : fail(s.error());
    } else if (method == calls::kDelete) {
      Status s = store->Delete(keyCopy);
      s.ok() ? answer.Success() : fail(s.error());
    } else if (method == calls::kDeleteAll) {
      Status s = store->DeleteAll();
      s.ok() ? answer.Success() : fail(s.error());
    } else {
      auto entries = store->ReadAll();
      // read, containsKey and readAll all answer STORE_FAILED when the file cannot be read.
      if (!entries.ok()) return fail(entries.error());
      if (method == calls::kReadAll) {
        EncodableMap map;
        for (const auto& [k, v] : entries.value()) map.emplace(k, EncodableValue(v));
        answer.Success(EncodableValue(std::move(map)));
        return;
      }
      auto it = entries.value().find(keyCopy);
      if (method == calls::kContainsKey) {
        answer.Success(EncodableValue(it != entries.value().end()));
      } else {
        // An absent key reads as null, not as an empty string.
        answer.Success(it != entries.value().end() ? EncodableValue(it->second) : EncodableValue());
      }
    }
  };
  worker_.start(std::move(work));
}

}  // namespace tavrix::host
