#include "core/preferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <stdexcept>

#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/json_read.h"

namespace tavrix::client {
namespace {

const QString kAccessToken = QStringLiteral("access_token");
const QString kAccessTokenFallback = QStringLiteral("access_token_fallback");

bool readJsonObjectFile(const QString& path, QJsonObject* out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
  *out = doc.object();
  return true;
}

void copyFile(const QString& from, const QString& to) {
  QFile::remove(to + QStringLiteral(".part"));
  QFile src(from);
  if (!src.copy(to + QStringLiteral(".part"))) {
    throw std::runtime_error(("Failed to copy " + from + ": " + src.errorString()).toStdString());
  }
  QFile::setPermissions(to + QStringLiteral(".part"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (!QFile::rename(to + QStringLiteral(".part"), to)) {
    QFile::remove(to + QStringLiteral(".part"));
    throw std::runtime_error(("Failed to copy " + from + " to " + to).toStdString());
  }
}

}  // namespace

// ---- free helpers ----

QString generateUuidV4() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words, 4);
  unsigned char b[16];
  std::memcpy(b, words, 16);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  QString out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
    out += QLatin1Char(hex[b[i] >> 4]);
    out += QLatin1Char(hex[b[i] & 0x0F]);
  }
  return out;
}

QMap<QString, QString> filterAttributionParams(const QString& jsonText) {
  QMap<QString, QString> out;
  if (jsonText.isEmpty()) return out;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(jsonText.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return out;
  static const QStringList kAllowed{QStringLiteral("shareCode"),    QStringLiteral("channel"),
                                    QStringLiteral("channelCode"),  QStringLiteral("link"),
                                    QStringLiteral("from"),         QStringLiteral("bd_vid"),
                                    QStringLiteral("channel_code"), QStringLiteral("channel-url")};
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!kAllowed.contains(it.key())) continue;
    const QString v = textForm(it.value()).trimmed();
    if (v.isEmpty()) continue;
    out.insert(it.key(), v);
  }
  return out;
}

void migrateLegacyDirectories(const QString& appSupportDir) {
  const QString prefsName = QString::fromLatin1(Preferences::kFileName);
  const QString secretName = QString::fromLatin1(kSecretStoreFileName);
  QDir current(appSupportDir);
  if (!current.exists() && !QDir().mkpath(appSupportDir)) {
    throw std::runtime_error(("Failed to create " + appSupportDir).toStdString());
  }
  const QFileInfo currentInfo(current.absolutePath());
  const QString name = currentInfo.fileName();
  const QDir parent = currentInfo.dir();
  if (!parent.exists())
    throw std::runtime_error(("Failed to list " + parent.absolutePath()).toStdString());

  static const QStringList kLegacyNames{
      QStringLiteral("korvel_desktop"), QStringLiteral("korvel_desktop_debug"),
      QStringLiteral("korvel_desktop_prod"), QStringLiteral("tvk_desktop_prod")};
  QFileInfoList candidates;
  const QFileInfoList entries =
      parent.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& e : entries) {
    if (e.absoluteFilePath() == currentInfo.absoluteFilePath()) continue;
    const QString b = e.fileName();
    bool match = b.startsWith(name + QStringLiteral("_v"));
    for (const QString& legacy : kLegacyNames) {
      match = match || b == legacy || b.startsWith(legacy + QStringLiteral("_v"));
    }
    if (match) candidates.push_back(e);
  }
  if (candidates.isEmpty()) return;
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });

  for (const QFileInfo& c : candidates) {
    const QString legacyPrefs = c.absoluteFilePath() + QLatin1Char('/') + prefsName;
    const QString legacySecret = c.absoluteFilePath() + QLatin1Char('/') + secretName;
    const bool hasPrefs = QFileInfo(legacyPrefs).isFile();
    const bool hasSecret = QFileInfo(legacySecret).isFile();
    if (!hasPrefs && !hasSecret) continue;

    const QString curPrefs = current.absoluteFilePath(prefsName);
    const QString curSecret = current.absoluteFilePath(secretName);
    if (hasPrefs) {
      if (!QFileInfo::exists(curPrefs)) {
        copyFile(legacyPrefs, curPrefs);
      } else {
        // Only members the current file lacks are added; errors leave it as is.
        QJsonObject mine, theirs;
        if (readJsonObjectFile(curPrefs, &mine) && readJsonObjectFile(legacyPrefs, &theirs)) {
          bool added = false;
          for (auto it = theirs.begin(); it != theirs.end(); ++it) {
            if (!mine.contains(it.key())) {
              mine.insert(it.key(), it.value());
              added = true;
            }
          }
          if (added) {
            try {
              writeFileAtomically(curPrefs, QJsonDocument(mine).toJson(QJsonDocument::Compact));
            } catch (const std::exception&) {
            }
          }
        }
      }
    }
    if (hasSecret && !QFileInfo::exists(curSecret)) copyFile(legacySecret, curSecret);
    return;
  }
}

// ---- Preferences ----

Preferences::Preferences(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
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
  ready_ = true;
  try {
    if (dir_.isEmpty()) throw std::runtime_error("Unable to get application support directory");
    migrateLegacyDirectories(dir_);
    loadFile();
    if (!store_) store_ = fileSecretStoreFor(dir_);
  } catch (const std::exception& e) {
    readyError_ = QString::fromUtf8(e.what());
    throw;
  }
}

void Preferences::loadFile() {
  const QString path = filePath();
  QFile f(path);
  if (!f.exists()) return;
  if (!f.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(("Failed to read " + path + ": " + f.errorString()).toStdString());
  }
  const QByteArray bytes = f.readAll();
  f.close();
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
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
  writeFileAtomically(filePath(), QJsonDocument(data_).toJson(QJsonDocument::Compact));
}

QJsonValue Preferences::value(const QString& key) const {
  return data_.value(QLatin1String(kKeyPrefix) + key);
}

void Preferences::put(const QString& key, const QJsonValue& v) {
  const QString full = QLatin1String(kKeyPrefix) + key;
  const QJsonObject before = data_;
  if (v.isUndefined()) {
    data_.remove(full);
  } else {
    data_.insert(full, v);
  }
  try {
    writeFile();
  } catch (...) {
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
  if (data_.contains(QLatin1String(kKeyPrefix) + key)) put(key, QJsonValue(QJsonValue::Undefined));
  co_return;
}

QCoro::Task<std::optional<QString>> Preferences::readToken() {
  ensureReady();
  std::optional<QString> stored;
  try {
    auto r = co_await withTimeout(store_->read(kAccessToken), options_.secretStoreLimit);
    if (r) stored = *r;
  } catch (const std::exception&) {
  }
  if (stored && !stored->isEmpty()) co_return stored;
  // A copy: QCoro's promise moves from an lvalue handed to co_return.
  if (memoryToken_) co_return std::optional<QString>(*memoryToken_);
  co_return co_await getString(kAccessTokenFallback);
}

QCoro::Task<> Preferences::saveToken(QString token) {
  ensureReady();
  bool saved = false;
  try {
    saved = co_await withTimeout(store_->write(kAccessToken, token), options_.secretStoreLimit);
  } catch (const std::exception&) {
    saved = false;
  }
  if (saved) {
    memoryToken_.reset();
  } else {
    memoryToken_ = token;
  }
}

QCoro::Task<> Preferences::clearToken() {
  ensureReady();
  try {
    co_await withTimeout(store_->remove(kAccessToken), options_.secretStoreLimit);
  } catch (const std::exception&) {
  }
  memoryToken_.reset();
  co_await remove(kAccessTokenFallback);
}

QCoro::Task<std::optional<QString>> Preferences::userId() {
  auto id = co_await getString(QStringLiteral("user_id"));
  if (!id || id->isEmpty()) co_return std::nullopt;
  co_return id;
}

QCoro::Task<> Preferences::saveUserId(QString id) {
  co_await setString(QStringLiteral("user_id"), id);
}

QCoro::Task<> Preferences::clearSession() {
  co_await clearToken();
  co_await setString(QStringLiteral("user_id"), QString());
}

QCoro::Task<> Preferences::expireSession() {
  co_await clearSession();
  if (!sessionStreamClosed_) Q_EMIT sessionExpired();
}

QCoro::Task<QString> Preferences::deviceUuid() {
  const auto stored = co_await getString(QStringLiteral("device_uuid"));
  if (stored && !stored->isEmpty()) co_return *stored;
  const QString fresh = generateUuidV4();
  co_await setString(QStringLiteral("device_uuid"), fresh);
  co_return fresh;
}

QCoro::Task<QString> Preferences::channelCode() {
  const auto code = co_await getString(QStringLiteral("channel_code"));
  co_return code.value_or(QString());
}

QCoro::Task<QMap<QString, QString>> Preferences::attributionParams() {
  const auto text = co_await getString(QStringLiteral("openinstall_params"));
  co_return filterAttributionParams(text.value_or(QString()));
}

QCoro::Task<bool> Preferences::autoGuestLoginDisabled() {
  const auto v = co_await getBool(QStringLiteral("auto_guest_login_disabled"));
  co_return v.value_or(false);
}

QCoro::Task<> Preferences::setAutoGuestLoginDisabled(bool disabled) {
  co_await setBool(QStringLiteral("auto_guest_login_disabled"), disabled);
}

QCoro::Task<bool> Preferences::isAgreement() {
  const auto v = co_await getBool(QStringLiteral("is_agreement"));
  co_return v.value_or(false);
}

QCoro::Task<> Preferences::setAgreementAccepted() {
  co_await setBool(QStringLiteral("is_agreement"), true);
}

QCoro::Task<std::optional<qint64>> Preferences::selectedNodeId() {
  const auto v = co_await getInt(QStringLiteral("selected_node_id"));
  if (!v || *v == -1) co_return std::nullopt;
  co_return v;
}

QCoro::Task<> Preferences::setSelectedNodeId(qint64 nodeId) {
  co_await setInt(QStringLiteral("selected_node_id"), nodeId);
}

}  // namespace tavrix::client
