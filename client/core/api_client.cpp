#include "core/api_client.h"

#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/preferences.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QSysInfo>

#include <memory>
#include <stdexcept>

namespace tavrix::client {
namespace {

QString fieldsText(const Fields& fields) {
  QString out = QStringLiteral("{");
  bool first = true;
  for (const auto& [k, v] : fields) {
    if (!first) out += QLatin1Char(',');
    first = false;
    out += toJsonText(QJsonValue(k)) + QLatin1Char(':') + toJsonText(v);
  }
  return out + QLatin1Char('}');
}

QCoro::Task<> runExpiredHook(ApiClient::SessionExpiredHook hook) {
  try {
    if (hook) co_await hook();
    AppLogger::warn(QStringLiteral("API session expired; local credentials cleared"));
  } catch (...) {
    AppLogger::warn(QStringLiteral("Failed to clear expired API session error=") + errorText(std::current_exception()));
  }
}

QString percent(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

QString g_resolvedBaseUrl;

}  // namespace

ApiClient::ApiClient(Options options) : options_(std::move(options)) {
  QString base = options_.baseUrl;
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  base_ = QUrl(base);
}

ApiClient::~ApiClient() { delete http_; }

ApiClient& ApiClient::instance() {
  // Lives until the process ends; never destroyed after the Qt application.
  static ApiClient* client = new ApiClient(optionsFor(Preferences::instance(), ApiLineResolver::baseUrl()));
  return *client;
}

ApiClient::Options ApiClient::optionsFor(Preferences* prefs, QString baseUrl) {
  QPointer<Preferences> p(prefs);
  Options o;
  o.baseUrl = std::move(baseUrl);
  o.readToken = [p]() -> QCoro::Task<std::optional<QString>> {
    if (!p) co_return std::nullopt;
    co_return co_await p->readToken();
  };
  o.readUserId = [p]() -> QCoro::Task<std::optional<QString>> {
    if (!p) co_return std::nullopt;
    co_return co_await p->userId();
  };
  o.expireSession = [p]() -> QCoro::Task<> {
    if (p) co_await p->expireSession();
  };
  return o;
}

QUrl ApiClient::buildUrl(const QString& path, const Query& query) const {
  QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
  QString full = base_.path(QUrl::FullyEncoded) + p;
  while (full.contains(QStringLiteral("//"))) full.replace(QStringLiteral("//"), QStringLiteral("/"));
  QUrl url = base_;
  url.setPath(full, QUrl::TolerantMode);
  if (!query.isEmpty()) {
    QStringList parts;
    for (const auto& [k, v] : query) parts << percent(k) + QLatin1Char('=') + percent(v);
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::TolerantMode);
  } else {
    url.setQuery(QString());
  }
  return url;
}

QString ApiClient::formValue(const QJsonValue& v) { return isAbsent(v) ? QString() : textForm(v); }

QByteArray ApiClient::encodeForm(const Fields& fields) {
  QByteArray out;
  for (const auto& [k, v] : fields) {
    if (!out.isEmpty()) out += '&';
    out += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(formValue(v));
  }
  return out;
}

QString ApiClient::summarizeData(const QJsonValue& data) {
  if (data.isArray()) return QStringLiteral("List(length=%1)").arg(data.toArray().size());
  if (data.isObject()) {
    const QStringList keys = data.toObject().keys();
    return QStringLiteral("Map(keys=") + keys.mid(0, 12).join(QLatin1Char(',')) + QLatin1Char(')');
  }
  return jsonTypeName(data);
}

QList<QPair<QByteArray, QByteArray>> ApiClient::buildHeaders(const std::optional<QString>& token,
                                                             const std::optional<QString>& userId,
                                                             const QByteArray& contentType) {
  QList<QPair<QByteArray, QByteArray>> h;
  auto add = [&h](const QByteArray& name, const QByteArray& value) { h.append(qMakePair(name, value)); };
  add("Accept", "application/json");
  add("oem", "windows");
  add("qudao", QByteArray(""));
  add("version", "1");
  add("User-Agent", "TavrixDesktop/1.0 (windows)");
  add("brand", "windows " + TelemetryReporter::platformVersion().toUtf8());
  add("sign", "desktop-client");
  if (userId && !userId->isEmpty()) add("userId", userId->toUtf8());
  if (token) {
    const QString t = token->trimmed();
    if (!t.isEmpty()) add("Authorization", "Bearer " + t.toUtf8());
  }
  if (!contentType.isEmpty()) add("Content-Type", contentType);
  return h;
}

QCoro::Task<QJsonObject> ApiClient::postForm(QString path, Fields fields) {
  std::optional<QString> token;
  std::optional<QString> userId;
  if (options_.readToken) token = co_await options_.readToken();
  if (options_.readUserId) userId = co_await options_.readUserId();
  auto headers = buildHeaders(token, userId, "application/x-www-form-urlencoded");
  const QUrl url = buildUrl(path);
  AppLogger::info(QStringLiteral("API POST form ") + url.toString() + QStringLiteral(" body=") +
                  fieldsText(redactFields(fields)));
  co_return co_await send("POST", url, std::move(headers), encodeForm(fields));
}

QCoro::Task<QJsonObject> ApiClient::postJson(QString path, std::optional<QJsonObject> body) {
  std::optional<QString> token;
  std::optional<QString> userId;
  if (options_.readToken) token = co_await options_.readToken();
  if (options_.readUserId) userId = co_await options_.readUserId();
  auto headers = buildHeaders(token, userId, "application/json");
  const QUrl url = buildUrl(path);
  QString logged = QStringLiteral("null");
  QByteArray bytes;
  if (body) {
    Fields asFields;
    for (auto it = body->begin(); it != body->end(); ++it) asFields.emplace_back(it.key(), it.value());
    logged = fieldsText(redactFields(asFields));
    bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  }
  AppLogger::info(QStringLiteral("API POST json ") + url.toString() + QStringLiteral(" body=") + logged);
  co_return co_await send("POST", url, std::move(headers), bytes);
}

QCoro::Task<QJsonObject> ApiClient::getJson(QString path, Query query) {
  const QUrl url = buildUrl(path, query);
  AppLogger::info(QStringLiteral("API GET ") + url.toString());
  std::optional<QString> token;
  std::optional<QString> userId;
  if (options_.readToken) token = co_await options_.readToken();
  if (options_.readUserId) userId = co_await options_.readUserId();
  co_return co_await send("GET", url, buildHeaders(token, userId, QByteArray()), QByteArray());
}

QCoro::Task<QJsonObject> ApiClient::send(QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                         QByteArray body) {
  if (!http_) http_ = new QNetworkAccessManager();
  QNetworkRequest request(url);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  QNetworkReply* raw = method == "GET" ? http_->get(request) : http_->post(request, body);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });

  const bool finished = co_await qCoro(reply.get()).waitForFinished(options_.timeout);
  if (!finished) {
    reply->abort();
    throw ApiException(-2, QStringLiteral("网络请求超时"));
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) throw NetworkError(reply->errorString().toStdString());
  co_return processResponse(status.toInt(), reply->readAll());
}

QJsonObject ApiClient::processResponse(int status, const QByteArray& body) {
  QJsonValue decoded;
  if (body.isEmpty()) {
    decoded = QJsonObject();
  } else {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError()) throw std::runtime_error("FormatException: malformed UTF-8 in response body");
    decoded = parseJsonValue(text.toUtf8());
  }
  const QString statusText = QString::number(status);
  if (!decoded.isObject()) {
    AppLogger::error(QStringLiteral("API HTTP ") + statusText + QStringLiteral(" returned non-map body"));
    throw ApiException(-1, QStringLiteral("接口返回格式异常"));
  }
  const QJsonObject obj = decoded.toObject();
  const QJsonValue code = obj.value(QStringLiteral("code"));
  const QJsonValue msg = obj.value(QStringLiteral("msg"));
  AppLogger::info(QStringLiteral("API HTTP ") + statusText + QStringLiteral(" code=") + textForm(code) +
                  QStringLiteral(" msg=") + textForm(msg) + QStringLiteral(" data=") +
                  (obj.contains(QStringLiteral("data")) ? summarizeData(obj.value(QStringLiteral("data")))
                                                        : QStringLiteral("null")));
  const qint64 parsed = readInt(code, -1);
  if (status == 401 || parsed == 100 || parsed == 401) spawnDetached(runExpiredHook(options_.expireSession));
  if (status >= 200 && status <= 299) return obj;
  throw ApiException(status, QStringLiteral("网络请求失败 ") + statusText);
}

void unwrapEmpty(const QJsonObject& result) {
  unwrap(result, [](const QJsonValue&) { return 0; });
}

QCoro::Task<QString> ApiLineResolver::resolve() {
  QString url = apiBaseUrlSetting();
  if (url.endsWith(QLatin1Char('/'))) url.chop(1);
  g_resolvedBaseUrl = url;
  AppLogger::info(QStringLiteral("ApiLineResolver: using fixed TVK URL → ") + url);
  co_return url;
}

QString ApiLineResolver::baseUrl() {
  if (g_resolvedBaseUrl.isEmpty()) {
    auto task = resolve();
    Q_UNUSED(task);
  }
  return g_resolvedBaseUrl;
}

}  // namespace tavrix::client
