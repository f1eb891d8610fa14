/*
 * Implements a file-backed secret store and an in-memory one behind the same asynchronous
 * interface. The file store keeps the whole map as one JSON object sealed with libsodium's
 * secretbox. Every read goes through loadAll, which decrypts the file with the key from key().
 * Every write or remove loads the map, edits it and seals it again through storeAll, which
 * replaces the file atomically. The key file is created with a fresh random key when it is missing
 * or has the wrong size.
 */
#include "core/secret_store.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "core/json_read.h"
#include "platform/files.h"

namespace tavrix::client {
namespace {

// The reason text comes from the current errno.
std::runtime_error ioError(const QString& what, const QString& path) {
  return std::runtime_error((what + QStringLiteral(" ") + path + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(errno)))
                                .toStdString());
}

// A missing file gives empty bytes and no exception, and reports false through exists. A file that
// exists but cannot be opened throws.
QByteArray readWhole(const QString& path, bool* exists) {
  QFile f(path);
  *exists = f.exists();
  if (!*exists) return {};
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("cannot read " + path).toStdString());
  return f.readAll();
}

}  // namespace

// The folder is created first because the atomic replace puts its temporary file in the target's
// own folder.
void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath()))
    throw ioError(QStringLiteral("cannot create folder for"), path);
  const tavrix::Status written = platform::ReplaceFileAtomically(
      QFile::encodeName(path).toStdString(),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!written.ok()) {
    throw std::runtime_error(
        ("cannot write " + path + ": " + QString::fromStdString(written.error())).toStdString());
  }
}

// ---- FileSecretStore ----

FileSecretStore::FileSecretStore(QString filePath, QString keyPath)
    : filePath_(std::move(filePath)), keyPath_(std::move(keyPath)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// A stored key is used only when it is exactly KEYBYTES long. A missing or wrong-sized key file is
// replaced by a new random key, so any existing store file no longer decrypts and loadAll deletes
// it.
QByteArray FileSecretStore::key() {
  bool exists = false;
  QByteArray k = readWhole(keyPath_, &exists);
  if (exists && k.size() == crypto_secretbox_KEYBYTES) return k;
  k.resize(crypto_secretbox_KEYBYTES);
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(k.data()));
  writeFileAtomically(keyPath_, k);
  return k;
}

QHash<QString, QString> FileSecretStore::loadAll() {
  QHash<QString, QString> map;
  bool exists = false;
  const QByteArray blob = readWhole(filePath_, &exists);
  if (!exists) return map;
  const QByteArray k = key();
  // The blob must hold at least the nonce and the MAC (24 + 16 bytes for secretbox), so a 39-byte
  // file fails here, before decryption is tried.
  bool good = blob.size() >=
              static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
  QByteArray plain;
  if (good) {
    // The layout is the nonce followed by the secretbox output (MAC, then ciphertext), the same
    // layout storeAll writes.
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.constData());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const qsizetype cipherLen = blob.size() - crypto_secretbox_NONCEBYTES;
    // For example, a 100-byte blob gives cipherLen 76 and 60 bytes of plaintext.
    plain.resize(cipherLen - crypto_secretbox_MACBYTES);
    good = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher,
                                      static_cast<unsigned long long>(cipherLen), nonce,
                                      reinterpret_cast<const unsigned char*>(k.constData())) == 0;
  }
  QJsonParseError err{};
  const QJsonDocument doc = good ? QJsonDocument::fromJson(plain, &err) : QJsonDocument();
  // Any failure here deletes the file: a short blob, a wrong key, altered bytes, bad JSON or a
  // JSON value that is not an object. The next storeAll then starts from an empty map.
  if (!good || err.error != QJsonParseError::NoError || !doc.isObject()) {
    QFile::remove(filePath_);
    return map;
  }
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); it != obj.end(); ++it) map.insert(it.key(), textForm(it.value()));
  // The decrypted JSON bytes are wiped once the map is built; the map itself still holds the
  // values.
  sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
  return map;
}

void FileSecretStore::storeAll(const QHash<QString, QString>& map) {
  QJsonObject obj;
  for (auto it = map.begin(); it != map.end(); ++it) obj.insert(it.key(), it.value());
  QByteArray plain = QJsonDocument(obj).toJson(QJsonDocument::Compact);
  const QByteArray k = key();
  // The buffer is sized for nonce, MAC and ciphertext. The easy form writes the MAC and the
  // ciphertext right after the nonce.
  QByteArray blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(blob.data());
  // Each rewrite draws a new random nonce, so the one long-lived key does not seal two files under
  // the same nonce.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.constData()),
                        static_cast<unsigned long long>(plain.size()), nonce,
                        reinterpret_cast<const unsigned char*>(k.constData()));
  sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
  // The atomic replace leaves either the old file or the new one, never a partly written blob that
  // loadAll would treat as corrupt and delete.
  writeFileAtomically(filePath_, blob);
}

// The whole file is decrypted on every call, with no co_await, so all the work runs synchronously
// inside the task.
QCoro::Task<std::optional<QString>> FileSecretStore::read(QString key) {
  const auto map = loadAll();
  auto it = map.find(key);
  if (it == map.end()) co_return std::nullopt;
  co_return std::optional<QString>(it.value());
}

QCoro::Task<> FileSecretStore::write(QString key, QString value) {
  // The whole file is read, modified and written back. When the old file could not be read, the
  // new file holds only this key.
  auto map = loadAll();
  map.insert(key, value);
  storeAll(map);
  co_return;
}

QCoro::Task<> FileSecretStore::remove(QString key) {
  auto map = loadAll();
  map.remove(key);
  storeAll(map);
  co_return;
}

// ---- MemorySecretStore ----

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
  auto it = values.find(key);
  if (it == values.end()) co_return std::nullopt;
  // A copy: QCoro's promise moves from an lvalue handed to co_return.
  co_return std::optional<QString>(it.value());
}

QCoro::Task<> MemorySecretStore::write(QString key, QString value) {
  values.insert(key, value);
  co_return;
}

// Removing a key that is absent changes nothing, but the file is still rewritten.
QCoro::Task<> MemorySecretStore::remove(QString key) {
  values.remove(key);
  co_return;
}

std::shared_ptr<SecretStore> fileSecretStoreFor(const QString& appSupportDir) {
  // The key belongs to the user, not to one installation folder, so a store
  // file taken over from an earlier installation's folder stays readable.
  const QString keyPath =
      QFileInfo(appSupportDir).absolutePath() + QStringLiteral("/secure_storage.key");
  // For appSupportDir "/home/u/.local/share/app", the key is
  // "/home/u/.local/share/secure_storage.key" and the store is
  // "/home/u/.local/share/app/secure_storage.dat".
  return std::make_shared<FileSecretStore>(
      appSupportDir + QLatin1Char('/') + QLatin1String(kSecretStoreFileName), keyPath);
}

}  // namespace tavrix::client
