// The single gateway to the vendor's HTTP API: identifying headers, one time
// limit on the whole response, request/response log lines, the JSON envelope
// and the session check. Every API failure is an ApiException.
#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/api_exception.h"
#include "core/json_read.h"

class QNetworkAccessManager;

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

  // Options wired to `prefs` (token, user id and expireSession).
  static Options optionsFor(Preferences* prefs, QString baseUrl);

  // Largest response body accepted; a reply is aborted as soon as it passes it.
  static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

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

  // Whether a redirect from `from` to `to` stays within the origin (scheme,
  // host, port).
  static bool sameOrigin(const QUrl& from, const QUrl& to);

 private:
  struct Credentials {
    std::optional<QString> token;
    std::optional<QString> userId;
  };
  struct Exchange;

  QCoro::Task<Credentials> readCredentials();
  QCoro::Task<QJsonObject> send(QByteArray method, QUrl url,
                                QList<QPair<QByteArray, QByteArray>> headers, QByteArray body);
  void watch(Exchange* exchange);
  QJsonObject processResponse(int status, const QByteArray& body);
  static QJsonValue decodeBody(const QByteArray& body);
  static bool isTransportFailure(QNetworkReply::NetworkError error);
  static NetworkError closedError();

  Options options_;
  QUrl base_;
  QNetworkAccessManager* http_ = nullptr;
  std::vector<std::weak_ptr<Exchange>> inFlight_;
  // False once the client is destroyed; coroutines suspended in a request
  // check it before they touch the client again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Parses the payload of a successful envelope or throws ApiException with the
// envelope's code and message ("请求失败" when msg is absent or null).
template <typename Parser>
auto unwrap(const QJsonObject& result, Parser&& parser) -> decltype(parser(QJsonValue())) {
  const qint64 code = readInt(result.value(QStringLiteral("code")), -1);
  if (code == 200) return parser(result.value(QStringLiteral("data")));
  const QJsonValue msg = result.value(QStringLiteral("msg"));
  throw ApiException(code, isAbsent(msg) ? QStringLiteral("请求失败") : textForm(msg));
}

// Checks the envelope and ignores the payload.
void unwrapEmpty(const QJsonObject& result);

// Fixes the base URL of the run: the build's API host over HTTPS, or
// TAVRIX_API_BASE_URL when set; without a trailing "/". The application's
// context keeps the result and hands it to whoever needs it.
class ApiLineResolver {
 public:
  static QCoro::Task<QString> resolve();
  // The same without an event loop: nothing in it waits.
  static QString resolveNow();
};

}  // namespace tavrix::client
