/*
 * Sends the client's HTTP calls to the vendor API and turns each reply into a JSON object or an
 * exception. postForm, postJson and getJson read the credentials, build headers and URL, log a
 * redacted request and call send, which starts the reply, lets watch track it in an Exchange,
 * waits for its done signal and maps the way it ended to an error or to processResponse. Weak
 * references to the exchanges and a shared alive flag let the destructor end requests in flight
 * and the waiting coroutines notice the client is gone.
 */
#include "core/api_client.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "core/app_logger.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/preferences.h"
#include "core/redaction.h"
#include "core/telemetry.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {
namespace {

// Caps how many bytes Qt buffers unread for one reply; see send.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Builds a JSON-like text of the fields in their order, only for the logs; callers hand it
// redacted fields.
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

// Runs detached, so an error of the hook is logged here instead of escaping; the success warning
// is written only after the hook returned.
QCoro::Task<> runExpiredHook(ApiClient::SessionExpiredHook hook) {
  try {
    if (hook) co_await hook();
    AppLogger::warn(QStringLiteral("API session expired; local credentials cleared"));
  } catch (...) {
    AppLogger::warn(QStringLiteral("Failed to clear expired API session error=") +
                    errorText(std::current_exception()));
  }
}

// Encodes every reserved character, so an '&' or '=' inside a key or value cannot split the query.
QString percent(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

}  // namespace

// One request in flight: what has arrived and how it ended. The coroutine
// waiting for it holds it, so it outlives the client when the client goes
// first.
struct ApiClient::Exchange {
  // Running until a handler, the timer or the destructor picks the end; the first pick wins and
  // later ones are ignored.
  enum class End { Running, Finished, TimedOut, TooLarge, Redirected, Closed };
  QPointer<QNetworkReply> reply;
  QByteArray body;
  End end = End::Running;
  int redirectStatus = 0;
  Completion completion;
  QTimer timer;

  // For a reply that ended by itself; the guard makes any second end a no-op, so done is emitted
  // once.
  void finish(End how) {
    if (end != End::Running) return;
    end = how;
    timer.stop();
    Q_EMIT completion.done();
  }
  // abort() reports finished at once; by then the end is decided.
  void stop(End how) {
    if (end != End::Running) return;
    end = how;
    timer.stop();
    if (reply) reply->abort();
    Q_EMIT completion.done();
  }
  bool take() {
    // A chunk that would push the stored body over kMaxBodyBytes is left unread and nothing is
    // appended; the callers then end the exchange as TooLarge.
    if (body.size() + reply->bytesAvailable() > kMaxBodyBytes) return false;
    body += reply->readAll();
    return true;
  }
};

ApiClient::ApiClient(Options options) : options_(std::move(options)) {
  QString base = options_.baseUrl;
  // One trailing slash is dropped here; buildUrl adds the leading slash of each path.
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  base_ = QUrl(base);
}

ApiClient::~ApiClient() {
  *alive_ = false;
  // Requests in flight fail with closedError(); their coroutines resume from
  // the event loop, after this client is gone, and touch nothing of it.
  for (const std::weak_ptr<Exchange>& w : inFlight_) {
    // Exchanges already released or already ended are skipped; the rest are marked Closed before
    // done is queued, so send finds Closed when it resumes.
    const std::shared_ptr<Exchange> x = w.lock();
    if (!x || x->end != Exchange::End::Running) continue;
    x->end = Exchange::End::Closed;
    x->timer.stop();
    // The reply's signals stop reaching the handlers, so a finish or abort during teardown cannot
    // overwrite the Closed end.
    if (x->reply) QObject::disconnect(x->reply, nullptr, &x->completion, nullptr);
    // Queued rather than emitted, so the waiting coroutines resume from the event loop and not
    // inside this destructor.
    QMetaObject::invokeMethod(
        &x->completion, [c = &x->completion] { Q_EMIT c->done(); }, Qt::QueuedConnection);
  }
  // Qt parents each reply to its manager, so the replies go with it and the exchanges' QPointers
  // read null afterwards.
  delete http_;
}

ApiClient::Options ApiClient::optionsFor(Preferences* prefs, QString baseUrl) {
  // Through the QPointer the callbacks survive the preferences: once those are deleted they give
  // no token or id and expiring does nothing.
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
  // Joins base path and path, then collapses doubled slashes: base "/api" with path "v1//user"
  // gives "/api/v1/user".
  QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
  QString full = base_.path(QUrl::FullyEncoded) + p;
  while (full.contains(QStringLiteral("//")))
    full.replace(QStringLiteral("//"), QStringLiteral("/"));
  QUrl url = base_;
  url.setPath(full, QUrl::TolerantMode);
  if (!query.isEmpty()) {
    QStringList parts;
    // Keys and values are encoded by percent and joined by hand, and TolerantMode keeps that
    // encoding as given.
    for (const auto& [k, v] : query) parts << percent(k) + QLatin1Char('=') + percent(v);
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::TolerantMode);
  } else {
    // An empty query also clears any query the base URL carried.
    url.setQuery(QString());
  }
  return url;
}

// A value isAbsent reports becomes empty text; the key is still sent, as "key=".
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
    // The log gets only the shape of data: the length of a list, at most the first twelve keys of
    // an object, never values.
    return QStringLiteral("Map(keys=") + keys.mid(0, 12).join(QLatin1Char(',')) + QLatin1Char(')');
  }
  return jsonTypeName(data);
}

QList<QPair<QByteArray, QByteArray>> ApiClient::buildHeaders(const std::optional<QString>& token,
                                                             const std::optional<QString>& userId,
                                                             const QByteArray& contentType) {
  QList<QPair<QByteArray, QByteArray>> h;
  auto add = [&h](const QByteArray& name, const QByteArray& value) {
    h.append(qMakePair(name, value));
  };
  add("Accept", "application/json");
  add("oem", "windows");
  add("qudao", QByteArray(""));
  add("version", "1");
  add("User-Agent", "TavrixDesktop/1.0 (windows)");
  add("brand", "windows " + TelemetryReporter::platformVersion().toUtf8());
  add("sign", "desktop-client");
  // An empty user id, or a token that is blank after trimming, sends no header at all.
  if (userId && !userId->isEmpty()) add("userId", userId->toUtf8());
  if (token) {
    const QString t = token->trimmed();
    if (!t.isEmpty()) add("Authorization", "Bearer " + t.toUtf8());
  }
  if (!contentType.isEmpty()) add("Content-Type", contentType);
  return h;
}

QCoro::Task<ApiClient::Credentials> ApiClient::readCredentials() {
  // A copy of the shared flag, so it can still be read after an await even when the client was
  // destroyed meanwhile; then the call throws closedError.
  const std::shared_ptr<bool> alive = alive_;
  Credentials c;
  if (options_.readToken) c.token = co_await options_.readToken();
  if (!*alive) throw closedError();
  if (options_.readUserId) c.userId = co_await options_.readUserId();
  if (!*alive) throw closedError();
  co_return c;
}

QCoro::Task<QJsonObject> ApiClient::postForm(QString path, Fields fields) {
  const Credentials c = co_await readCredentials();
  auto headers = buildHeaders(c.token, c.userId, "application/x-www-form-urlencoded");
  const QUrl url = buildUrl(path);
  AppLogger::info(QStringLiteral("API POST form ") + url.toString() + QStringLiteral(" body=") +
                  fieldsText(redactFields(fields)));
  co_return co_await send("POST", url, std::move(headers), encodeForm(fields));
}

QCoro::Task<QJsonObject> ApiClient::postJson(QString path, std::optional<QJsonObject> body) {
  const Credentials c = co_await readCredentials();
  auto headers = buildHeaders(c.token, c.userId, "application/json");
  const QUrl url = buildUrl(path);
  QString logged = QStringLiteral("null");
  QByteArray bytes;
  // Without a body, an empty POST is sent and the log shows null.
  if (body) {
    Fields asFields;
    for (auto it = body->begin(); it != body->end(); ++it)
      asFields.emplace_back(it.key(), it.value());
    logged = fieldsText(redactFields(asFields));
    bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  }
  AppLogger::info(QStringLiteral("API POST json ") + url.toString() + QStringLiteral(" body=") +
                  logged);
  co_return co_await send("POST", url, std::move(headers), bytes);
}

QCoro::Task<QJsonObject> ApiClient::getJson(QString path, Query query) {
  const QUrl url = buildUrl(path, query);
  // Logged before the credentials are read, so the GET appears in the log even when reading them
  // fails.
  AppLogger::info(QStringLiteral("API GET ") + url.toString());
  const Credentials c = co_await readCredentials();
  co_return co_await send("GET", url, buildHeaders(c.token, c.userId, QByteArray()), QByteArray());
}

NetworkError ApiClient::closedError() {
  return NetworkError("API client closed with the request in flight");
}

bool ApiClient::sameOrigin(const QUrl& a, const QUrl& b) {
  auto port = [](const QUrl& u) {
    // A URL without a port counts as 443 for https and 80 for any other scheme, so an https URL
    // without a port matches the same host with port 443.
    return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
  };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

void ApiClient::watch(Exchange* x) {
  QNetworkReply* reply = x->reply;
  // Every handler uses the completion object as context, which is what lets the destructor cut
  // them all with one disconnect.
  QObject* context = &x->completion;
  const QUrl origin = reply->request().url();
  QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [x] {
    const QVariant length = x->reply->header(QNetworkRequest::ContentLengthHeader);
    // A declared Content-Length over the cap ends the request before any of the body is read.
    if (length.isValid() && length.toLongLong() > kMaxBodyBytes) x->stop(Exchange::End::TooLarge);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, context, [x] {
    if (!x->take()) x->stop(Exchange::End::TooLarge);
  });
  // The token and user id go only where the request was sent: a redirect to
  // another scheme, host or port ends the request with the redirect's status.
  QObject::connect(reply, &QNetworkReply::redirected, context, [x, origin](const QUrl& target) {
    if (sameOrigin(origin, target)) {
      // Bytes of the redirect response are dropped, so only the final reply's body remains.
      x->body.clear();
      Q_EMIT x->reply->redirectAllowed();
      return;
    }
    // The redirect response's own status becomes the error code that send throws.
    x->redirectStatus = x->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    x->stop(Exchange::End::Redirected);
  });
  QObject::connect(reply, &QNetworkReply::finished, context, [x] {
    // take reads what is left; a remainder over the cap turns a finished reply into TooLarge.
    x->finish(x->take() ? Exchange::End::Finished : Exchange::End::TooLarge);
  });
  x->timer.setSingleShot(true);
  QObject::connect(&x->timer, &QTimer::timeout, context, [x] { x->stop(Exchange::End::TimedOut); });
  // One timer covers the whole exchange, redirects included.
  x->timer.start(options_.timeout);
}

QCoro::Task<QJsonObject> ApiClient::send(QByteArray method, QUrl url,
                                         QList<QPair<QByteArray, QByteArray>> headers,
                                         QByteArray body) {
  // Created on first use; the destructor deletes it.
  if (!http_) http_ = new QNetworkAccessManager();
  QNetworkRequest request(url);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // With user-verified redirects, Qt follows each one only after watch emits redirectAllowed, and
  // at most five times.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);

  auto x = std::make_shared<Exchange>();
  x->reply = method == "GET" ? http_->get(request) : http_->post(request, body);
  // Qt stops reading from the socket while this much waits unread, so an
  // endless body cannot grow in memory faster than it is checked here.
  x->reply->setReadBufferSize(kReadBufferBytes);
  // Entries whose exchange was released are pruned on each send, so the list holds at most the
  // requests still alive.
  std::erase_if(inFlight_, [](const std::weak_ptr<Exchange>& w) { return w.expired(); });
  inFlight_.push_back(x);
  watch(x.get());
  // An end already decided means done was already emitted, so waiting for it would never resume.
  if (x->end == Exchange::End::Running) co_await qCoro(&x->completion, &Completion::done);
  // The client may be gone: nothing of it is touched before this check.
  if (x->end == Exchange::End::Closed) throw closedError();
  const QPointer<QNetworkReply> reply = x->reply;
  // The reply is deleted later on every path out of here, thrown errors included.
  const auto dropReply = qScopeGuard([reply] {
    if (reply) reply->deleteLater();
  });

  switch (x->end) {
    case Exchange::End::TimedOut:
      // Negative codes mark failures found locally, apart from any HTTP status.
      throw ApiException(-2, QStringLiteral("网络请求超时"));
    case Exchange::End::TooLarge:
      AppLogger::error(QStringLiteral("API response from ") + url.toString() +
                       QStringLiteral(" exceeds %1 bytes; reply aborted").arg(kMaxBodyBytes));
      throw ApiException(-3, QStringLiteral("接口返回数据过大"));
    case Exchange::End::Redirected:
      AppLogger::warn(QStringLiteral("API redirect to another origin refused: ") + url.toString());
      throw ApiException(x->redirectStatus,
                         QStringLiteral("网络请求失败 ") + QString::number(x->redirectStatus));
    default:
      break;
  }
  const QVariant status =
      reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
  // No status means no HTTP answer arrived; a 4xx or 5xx reply still goes on to processResponse,
  // which throws with its status.
  if (!status.isValid() || isTransportFailure(reply->error())) {
    throw NetworkError((reply ? reply->errorString() : QStringLiteral("reply lost")).toStdString());
  }
  co_return processResponse(status.toInt(), x->body);
}

// Errors Qt derives from an HTTP status (4xx, 5xx) are the status's business;
// the others mean the exchange itself failed, also after the status line.
bool ApiClient::isTransportFailure(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::NoError) return false;
  // Checks Qt's blocks of content and server errors: a 404 arrives as ContentNotFoundError and
  // counts as the status's, while a connection dropped after the headers is a transport failure.
  const bool fromStatus =
      (error >= QNetworkReply::ContentAccessDenied &&
       error <= QNetworkReply::UnknownContentError) ||
      error == QNetworkReply::ProtocolInvalidOperationError ||
      (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
  return !fromStatus;
}

// Decodes the body in place: an object or a list is parsed straight from the
// received bytes; only a scalar document takes the slower path.
QJsonValue ApiClient::decodeBody(const QByteArray& body) {
  const qsizetype first = [&body] {
    qsizetype i = 0;
    while (i < body.size() && QByteArrayView(" \t\r\n").contains(body[i])) ++i;
    return i;
  }();
  // An empty or whitespace-only body reads as an empty object, so a 2xx reply with no body returns
  // {}.
  if (first == body.size()) return QJsonObject();
  if (body[first] == '{' || body[first] == '[') {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // Invalid UTF-8 and other parse errors both throw, with FormatException texts that tell them
    // apart.
    if (err.error == QJsonParseError::IllegalUTF8String) {
      throw std::runtime_error("FormatException: malformed UTF-8 in response body");
    }
    if (err.error != QJsonParseError::NoError) {
      throw std::runtime_error(
          ("FormatException: invalid JSON (" + err.errorString() + ")").toStdString());
    }
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
  }
  // A scalar document is decoded strictly first, so malformed UTF-8 throws before parseJsonValue
  // reads the bytes.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(body);
  if (utf8.hasError())
    throw std::runtime_error("FormatException: malformed UTF-8 in response body");
  return parseJsonValue(body);
}

QJsonObject ApiClient::processResponse(int status, const QByteArray& body) {
  const QJsonValue decoded = decodeBody(body);
  const QString statusText = QString::number(status);
  // A list or scalar answer throws code -1 whatever the HTTP status was.
  if (!decoded.isObject()) {
    AppLogger::error(QStringLiteral("API HTTP ") + statusText +
                     QStringLiteral(" returned non-map body"));
    throw ApiException(-1, QStringLiteral("接口返回格式异常"));
  }
  const QJsonObject obj = decoded.toObject();
  const QJsonValue code = obj.value(QStringLiteral("code"));
  const QJsonValue msg = obj.value(QStringLiteral("msg"));
  AppLogger::info(
      QStringLiteral("API HTTP ") + statusText + QStringLiteral(" code=") + textForm(code) +
      QStringLiteral(" msg=") + textForm(msg) + QStringLiteral(" data=") +
      (obj.contains(QStringLiteral("data")) ? summarizeData(obj.value(QStringLiteral("data")))
                                            : QStringLiteral("null")));
  // A code that cannot be read as an integer counts as -1.
  const qint64 parsed = readInt(code, -1);
  // A 401 status or a body code of 100 or 401 expires the session in the background, even on a 2xx
  // reply, which is still returned as usual.
  if (status == 401 || parsed == 100 || parsed == 401)
    spawnDetached(runExpiredHook(options_.expireSession));
  // Only the status decides here; a 2xx object is returned whatever its code field says.
  if (status >= 200 && status <= 299) return obj;
  throw ApiException(status, QStringLiteral("网络请求失败 ") + statusText);
}

void unwrapEmpty(const QJsonObject& result) {
  // The lambda ignores the data, so only unwrap's own checks of the result apply.
  unwrap(result, [](const QJsonValue&) { return 0; });
}

QString ApiLineResolver::resolveNow() {
  QString url = apiBaseUrlSetting();
  if (url.endsWith(QLatin1Char('/'))) url.chop(1);
  // Nothing is looked up: the configured base URL is used with one trailing slash dropped.
  AppLogger::info(QStringLiteral("ApiLineResolver: using fixed TVK URL → ") + url);
  return url;
}

// Completes at once with resolveNow's value.
QCoro::Task<QString> ApiLineResolver::resolve() { co_return resolveNow(); }

}  // namespace tavrix::client
