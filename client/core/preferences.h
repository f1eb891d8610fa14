// The client's local state: the preference file (one JSON object whose
// members carry a fixed prefix), the access token in the host's encrypted
// secret store, the device identity and attribution parameters, and the
// sessionExpired event. Data of earlier installations' folders is taken over
// once per run before the first access.
#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "core/secret_store.h"

namespace tavrix::client {

class Preferences : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString appSupportDir;                     // empty: AppPaths::applicationSupportDir()
    std::shared_ptr<SecretStore> secretStore;  // null: fileSecretStoreFor(appSupportDir)
    std::chrono::milliseconds secretStoreLimit{2000};
  };

  static constexpr char kFileName[] = "shared_preferences.json";
  static constexpr char kKeyPrefix[] = "flutter.";

  explicit Preferences(Options options, QObject* parent = nullptr);
  ~Preferences() override;

  // Typed access by key (without prefix). A missing key, or a member of
  // another type, gives nothing.
  QCoro::Task<std::optional<QString>> getString(QString key);
  QCoro::Task<std::optional<qint64>> getInt(QString key);
  QCoro::Task<std::optional<bool>> getBool(QString key);
  QCoro::Task<std::optional<QStringList>> getStringList(QString key);
  QCoro::Task<> setString(QString key, QString value);
  QCoro::Task<> setInt(QString key, qint64 value);
  QCoro::Task<> setBool(QString key, bool value);
  QCoro::Task<> setStringList(QString key, QStringList value);
  QCoro::Task<> remove(QString key);

  // Access token (SecureTokenStore).
  QCoro::Task<std::optional<QString>> readToken();
  QCoro::Task<> saveToken(QString token);
  QCoro::Task<> clearToken();

  // Session.
  QCoro::Task<std::optional<QString>> userId();
  QCoro::Task<> saveUserId(QString userId);
  QCoro::Task<> clearSession();
  QCoro::Task<> expireSession();
  // After this, expireSession() no longer fires sessionExpired.
  void closeSessionStream() { sessionStreamClosed_ = true; }

  // Device identity and attribution (DeviceIdentity).
  QCoro::Task<QString> deviceUuid();
  QCoro::Task<QString> channelCode();
  QCoro::Task<QMap<QString, QString>> attributionParams();

  // Small typed accessors.
  QCoro::Task<bool> autoGuestLoginDisabled();
  QCoro::Task<> setAutoGuestLoginDisabled(bool disabled);
  QCoro::Task<bool> isAgreement();
  QCoro::Task<> setAgreementAccepted();
  QCoro::Task<std::optional<qint64>> selectedNodeId();
  QCoro::Task<> setSelectedNodeId(qint64 nodeId);

  QString appSupportDir() const { return dir_; }
  QString filePath() const;

 Q_SIGNALS:
  void sessionExpired();

 private:
  // Runs the migration and loads the file on first use; throws the failure
  // of that first run on every call.
  void ensureReady();
  void loadFile();
  void writeFile();
  QJsonValue value(const QString& key) const;
  void put(const QString& key, const QJsonValue& value);

  Options options_;
  QString dir_;
  std::shared_ptr<SecretStore> store_;
  bool ready_ = false;
  std::optional<QString> readyError_;
  QJsonObject data_;
  std::optional<QString> memoryToken_;
  bool sessionStreamClosed_ = false;
};

}  // namespace tavrix::client
