/*
 * Keeps the client's preferences as one JSON object in memory, loaded from a file on first use and
 * written back whole after each change, and keeps the access token in a secret store with an
 * in-memory fallback. Every public call first goes through ensureReady, which runs the
 * legacy-folder migration, loads the file and picks the secret store once; a failure there is
 * remembered and rethrown on every later call. Reads look up the prefixed key in data_ and give
 * nothing when the member has another type. Writes go through put, which rolls data_ back when the
 * file cannot be written, so memory never holds a change the file lacks.
 */
#include "core/preferences.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/json_read.h"
#include "core/legacy_migration.h"
#include "core/preference_keys.h"

namespace tavrix::client {

Preferences::Preferences(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  // An empty directory here, from both Options and AppPaths, makes ensureReady throw on first use.
  dir_ =
      options_.appSupportDir.isEmpty() ? AppPaths::applicationSupportDir() : options_.appSupportDir;
  store_ = options_.secretStore;
}

Preferences::~Preferences() = default;

QString Preferences::filePath() const { return dir_ + QLatin1Char('/') + QLatin1String(kFileName); }

void Preferences::ensureReady() {
  if (ready_) {
    if (readyError_) throw std::runtime_error(readyError_->toStdString());
    return;
  }
  // Set before the work is attempted, so a failed first run is not retried and the migration runs
  // at most once per object.
  ready_ = true;
  try {
    if (dir_.isEmpty()) throw std::runtime_error("Unable to get application support directory");
    migrateLegacyDirectories(dir_);
    loadFile();
    // The store is built only after the directory is known and the file is loaded, and only when
    // Options supplied none.
    if (!store_) store_ = fileSecretStoreFor(dir_);
  } catch (const std::exception& e) {
    readyError_ = QString::fromUtf8(e.what());
    throw;
  }
}

void Preferences::loadFile() {
  const QString path = filePath();
  QFile f(path);
  // No file yet is a normal first start: data_ stays an empty object.
  if (!f.exists()) return;
  // A file that exists but cannot be opened is fatal, unlike a file that opens but does not parse.
  if (!f.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(("Failed to read " + path + ": " + f.errorString()).toStdString());
  }
  const QByteArray bytes = f.readAll();
  f.close();
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  // Valid JSON that is not an object, such as an array, is handled like a parse error and set
  // aside.
  if (err.error == QJsonParseError::NoError && doc.isObject()) {
    data_ = doc.object();
    return;
  }
  // A damaged file is set aside, not overwritten, so nothing in it is lost.
  const QString aside = path + QStringLiteral(".corrupt-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
  QFile::rename(path, aside);
  AppLogger::warn(QStringLiteral("Preference file unreadable; set aside as ") + aside +
                  QStringLiteral(" and starting empty"));
}

void Preferences::writeFile() {
  // The whole object is rewritten on every change, so one put writes every preference.
  writeFileAtomically(filePath(), QJsonDocument(data_).toJson(QJsonDocument::Compact));
}

QJsonValue Preferences::value(const QString& key) const {
  // Callers pass the bare name; the stored member name carries the "flutter." prefix.
  return data_.value(QLatin1String(kKeyPrefix) + key);
}

void Preferences::put(const QString& key, const QJsonValue& v) {
  const QString full = QLatin1String(kKeyPrefix) + key;
  // Snapshot taken so a failed write can restore the previous contents.
  const QJsonObject before = data_;
  // Undefined is the deletion marker that remove passes in.
  if (v.isUndefined()) {
    data_.remove(full);
  } else {
    data_.insert(full, v);
  }
  try {
    writeFile();
  } catch (...) {
    // Memory is put back to match the file, and the write error still reaches the caller.
    data_ = before;
    throw;
  }
}

QCoro::Task<std::optional<QString>> Preferences::getString(QString key) {
  ensureReady();
  const QJsonValue v = value(key);
  if (!v.isString()) co_return std::nullopt;
  co_return v.toString();
}

QCoro::Task<std::optional<qint64>> Preferences::getInt(QString key) {
  ensureReady();
  const QJsonValue v = value(key);
  // Only JSON numbers are accepted; a numeric string such as "5" gives nothing.
  if (!v.isDouble()) co_return std::nullopt;
  co_return readOptInt(v);
}

QCoro::Task<std::optional<bool>> Preferences::getBool(QString key) {
  ensureReady();
  const QJsonValue v = value(key);
  if (!v.isBool()) co_return std::nullopt;
  co_return v.toBool();
}

QCoro::Task<std::optional<QStringList>> Preferences::getStringList(QString key) {
  ensureReady();
  const QJsonValue v = value(key);
  if (!v.isArray()) co_return std::nullopt;
  QStringList out;
  // Elements are not filtered by type: each is turned into text by textForm.
  for (const QJsonValue& e : v.toArray()) out << textForm(e);
  co_return out;
}

QCoro::Task<> Preferences::setString(QString key, QString v) {
  ensureReady();
  put(key, v);
  co_return;
}

QCoro::Task<> Preferences::setInt(QString key, qint64 v) {
  ensureReady();
  put(key, QJsonValue(v));
  co_return;
}

QCoro::Task<> Preferences::setBool(QString key, bool v) {
  ensureReady();
  put(key, v);
  co_return;
}

QCoro::Task<> Preferences::setStringList(QString key, QStringList v) {
  ensureReady();
  put(key, QJsonArray::fromStringList(v));
  co_return;
}

QCoro::Task<> Preferences::remove(QString key) {
  ensureReady();
  // Removing a missing key neither writes the file nor throws on write errors.
  if (data_.contains(QLatin1String(kKeyPrefix) + key)) put(key, QJsonValue(QJsonValue::Undefined));
  co_return;
}

QCoro::Task<std::optional<QString>> Preferences::readToken() {
  ensureReady();
  std::optional<QString> stored;
  try {
    // A store that fails or exceeds secretStoreLimit is treated as having no token; the error is
    // swallowed.
    auto r = co_await withTimeout(store_->read(pref_keys::kAccessToken), options_.secretStoreLimit);
    if (r) stored = *r;
  } catch (const std::exception&) {
  }
  // Order of lookup: a non-empty token from the store, then the copy kept in memory after a failed
  // save, then the fallback preference.
  if (stored && !stored->isEmpty()) co_return stored;
  // A copy: QCoro's promise moves from an lvalue handed to co_return.
  if (memoryToken_) co_return std::optional<QString>(*memoryToken_);
  co_return co_await getString(pref_keys::kAccessTokenFallback);
}

QCoro::Task<> Preferences::saveToken(QString token) {
  ensureReady();
  bool saved = false;
  try {
    saved = co_await withTimeout(store_->write(pref_keys::kAccessToken, token),
                                 options_.secretStoreLimit);
  } catch (const std::exception&) {
    saved = false;
  }
  // On success the memory copy is dropped so readToken uses the store; on failure or timeout the
  // token lives only in this object and is not written to the file.
  if (saved) {
    memoryToken_.reset();
  } else {
    memoryToken_ = token;
  }
}

QCoro::Task<> Preferences::clearToken() {
  ensureReady();
  try {
    // Store errors are ignored so the memory copy and the fallback preference are cleared
    // regardless.
    co_await withTimeout(store_->remove(pref_keys::kAccessToken), options_.secretStoreLimit);
  } catch (const std::exception&) {
  }
  memoryToken_.reset();
  co_await remove(pref_keys::kAccessTokenFallback);
}

QCoro::Task<std::optional<QString>> Preferences::userId() {
  auto id = co_await getString(pref_keys::kUserId);
  // An empty id counts as no user, which is how clearSession's empty write reads back.
  if (!id || id->isEmpty()) co_return std::nullopt;
  co_return id;
}

QCoro::Task<> Preferences::saveUserId(QString id) { co_await setString(pref_keys::kUserId, id); }

QCoro::Task<> Preferences::clearSession() {
  co_await clearToken();
  co_await setString(pref_keys::kUserId, QString());
}

QCoro::Task<> Preferences::expireSession() {
  co_await clearSession();
  // The session is cleared either way; closeSessionStream only suppresses the signal.
  if (!sessionStreamClosed_) Q_EMIT sessionExpired();
}

QCoro::Task<QString> Preferences::deviceUuid() {
  const auto stored = co_await getString(pref_keys::kDeviceUuid);
  if (stored && !stored->isEmpty()) co_return *stored;
  // Generated once and persisted, so later calls return the stored value; if the write throws, the
  // new value is not returned.
  const QString fresh = generateUuidV4();
  co_await setString(pref_keys::kDeviceUuid, fresh);
  co_return fresh;
}

QCoro::Task<QString> Preferences::channelCode() {
  const auto code = co_await getString(pref_keys::kChannelCode);
  co_return code.value_or(QString());
}

QCoro::Task<QMap<QString, QString>> Preferences::attributionParams() {
  const auto text = co_await getString(pref_keys::kAttributionParams);
  co_return filterAttributionParams(text.value_or(QString()));
}

QCoro::Task<bool> Preferences::autoGuestLoginDisabled() {
  const auto v = co_await getBool(pref_keys::kAutoGuestLoginDisabled);
  co_return v.value_or(false);
}

QCoro::Task<> Preferences::setAutoGuestLoginDisabled(bool disabled) {
  co_await setBool(pref_keys::kAutoGuestLoginDisabled, disabled);
}

QCoro::Task<bool> Preferences::isAgreement() {
  const auto v = co_await getBool(pref_keys::kAgreement);
  co_return v.value_or(false);
}

QCoro::Task<> Preferences::setAgreementAccepted() { co_await setBool(pref_keys::kAgreement, true); }

QCoro::Task<std::optional<qint64>> Preferences::selectedNodeId() {
  const auto v = co_await getInt(pref_keys::kSelectedNodeId);
  // A stored -1 means no selection, the same as a missing key.
  if (!v || *v == -1) co_return std::nullopt;
  co_return v;
}

QCoro::Task<> Preferences::setSelectedNodeId(qint64 nodeId) {
  co_await setInt(pref_keys::kSelectedNodeId, nodeId);
}

}  // namespace tavrix::client
