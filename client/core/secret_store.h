// The host's encrypted per-user secret store, as the client sees it: text
// keys to text values, every call asynchronous. Inside the host the store is
// reached through its plug-in channel; outside the host (tests, tools) the
// file-backed stand-in below behaves the same way.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace tavrix::client {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  virtual QCoro::Task<> remove(QString key) = 0;
};

// Name of the store's file in the application-support folder.
inline constexpr char kSecretStoreFileName[] = "secure_storage.dat";

// The stand-in: one file holding the whole map as JSON, sealed with
// libsodium's secretbox under a per-user key kept in a 0600 key file next to
// it. Every read decrypts the whole file; every write or delete rewrites it.
// A missing file is an empty map; a file that cannot be decrypted or does not
// hold a JSON object is deleted and treated as an empty map.
class FileSecretStore : public SecretStore {
 public:
  FileSecretStore(QString filePath, QString keyPath);
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  // Synchronous forms (throw std::runtime_error on I/O failures).
  QHash<QString, QString> loadAll();
  void storeAll(const QHash<QString, QString>& map);

 private:
  QByteArray key();
  QString filePath_;
  QString keyPath_;
};

// A store kept in memory only.
class MemorySecretStore : public SecretStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  QHash<QString, QString> values;
};

// The file stand-in kept in `appSupportDir` (used outside the host).
std::shared_ptr<SecretStore> fileSecretStoreFor(const QString& appSupportDir);

// Writes `bytes` to `path` atomically (a private temporary file in the same
// folder, flushed to disk, then renamed over the target) with mode 0600.
// Throws std::runtime_error with the reason on failure.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace tavrix::client
