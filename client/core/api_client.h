// The single gateway to the vendor's HTTP API: identifying headers, one time
// limit on the whole response, request/response log lines, the JSON envelope
// and the session check. Every API failure is an ApiException.
#pragma once

#include "core/api_exception.h"
#include "core/json_read.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tavrix::client {

class Preferences;

class ApiClient {
 public:
  using TokenReader = std::function<QCoro::Task<std::optional<QString>>()>;
  using SessionExpiredHook = std::function<QCoro::Task<>()>;
  using Query = QList<QPair<QString, QString>>;

  struct Options {
    QString baseUrl;
    TokenReader readToken;
    TokenReader readUserId;
    SessionExpiredHook expireSession;
    std::chrono::milliseconds timeout{20000};
  };

  explicit ApiClient(Options options);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // The client of this run, created on first use with the resolved base URL
  // and the shared Preferences.
  static ApiClient& instance();
  // An ApiClient wired to `prefs` (token, user id and expireSession).
  static Options optionsFor(Preferences* prefs, QString baseUrl);

  QCoro::Task<QJsonObject> postForm(QString path, Fields fields = {});
  QCoro::Task<QJsonObject> postJson(QString path, std::optional<QJsonObject> body = std::nullopt);
  QCoro::Task<QJsonObject> getJson(QString path, Query query = {});

  // The base URL joined with `path`: one "/" between them, no "//" anywhere
  // in the path.
  QUrl buildUrl(const QString& path, const Query& query = {}) const;
  QUrl baseUrl() const { return base_; }

  // Text of a form field value: null gives "", numbers and booleans their
  // text form.
  static QString formValue(const QJsonValue& v);
  static QByteArray encodeForm(const Fields& fields);
  // "List(length=n)", "Map(keys=a,b)", or the type name.
  static QString summarizeData(const QJsonValue& data);
  // The request headers, in order (name, value).
  static QList<QPair<QByteArray, QByteArray>> buildHeaders(const std::optional<QString>& token,
                                                           const std::optional<QString>& userId,
                                                           const QByteArray& contentType);

 private:
  QCoro::Task<QJsonObject> send(QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                QByteArray body);
  QJsonObject processResponse(int status, const QByteArray& body);

  Options options_;
  QUrl base_;
  QNetworkAccessManager* http_ = nullptr;
};

// Parses the payload of a successful envelope or throws ApiException with the
// envelope's code and message ("请求失败" when msg is absent or null).
template <typename Parser>
auto unwrap(const QJsonObject& result, Parser&& parser) -> decltype(parser(QJsonValue())) {
  const qint64 code = readInt(result.value(QStringLiteral("code")), -1);
  if (code == 200) return parser(result.value(QStringLiteral("data")));
  const QJsonValue msg = result.value(QStringLiteral("msg"));
  throw ApiException(static_cast<int>(code), isAbsent(msg) ? QStringLiteral("请求失败") : textForm(msg));
}

// Checks the envelope and ignores the payload.
void unwrapEmpty(const QJsonObject& result);

// Fixes the base URL of the run: the build's API host over HTTPS, or
// TAVRIX_API_BASE_URL when set; without a trailing "/".
class ApiLineResolver {
 public:
  static QCoro::Task<QString> resolve();
  static QString baseUrl();  // the resolved URL (resolves on first use)
};

}  // namespace tavrix::client
